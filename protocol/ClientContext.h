// Creation of the SOAP client context that one controller command uses.
#pragma once

struct soap;

constexpr int CV_CONNECT_TIMEOUT_SECONDS = 3;

// A context for SOAP 1.2 with chunked, indented output, lenient input, no
// keep-alive, the decode limits of DecodeLimits.h, a 3-second connect
// time-out (which also bounds the TLS handshake and the closing of a connection) and the session
// time-out for each whole exchange (ExchangeDeadline.h).
// nullptr when the runtime cannot allocate one. Release with cvFreeContext.
struct soap* cvNewClientContext(int sessionTimeoutSeconds);

// Releases everything the context allocated, closes its connection and frees it.
void cvFreeContext(struct soap* soap);
