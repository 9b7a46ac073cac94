// The TLS handshake of every connection ends within the connect time-out,
// however slowly the controller sends it.
#pragma once

#include <openssl/types.h>

// Watches the handshakes made with the TLS context: the runtime's waits
// inside a handshake are cut to what is left of the connect time-out of the
// SOAP context making it (its TLS notes), and once that is spent the socket is
// shut down, which fails the handshake at its next step like a failed
// connection.
void cvBoundHandshakes(SSL_CTX* context);
