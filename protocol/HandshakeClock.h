// The TLS handshake of every connection ends within the connect time-out,
// however slowly the controller sends it.
#pragma once

#include <openssl/types.h>

struct soap;

// Watches the handshakes made with the context (the context's TLS context):
// the runtime's waits inside a handshake are cut to what is left of the
// context's connect time-out, and once that is spent the socket is shut down,
// which fails the handshake at its next step like a failed connection. False
// when the watch cannot be set up.
bool cvBoundHandshake(struct soap* soap, SSL_CTX* context);
