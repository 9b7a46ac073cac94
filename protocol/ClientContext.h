// Creation of the SOAP client context that one controller command uses.
#pragma once

struct soap;

constexpr int CV_CONNECT_TIMEOUT_SECONDS = 3;
// No answer of the controller comes near this; a larger one fails to decode.
constexpr unsigned long long CV_MAX_ANSWER_BYTES = 32ULL * 1024 * 1024;

// A context for SOAP 1.2 with chunked, indented output, lenient input, no
// keep-alive, the decode limits of cvDecodeLimits.h and CV_MAX_ANSWER_BYTES, a 3-second connect
// time-out (which also bounds the TLS handshake and the closing of a connection) and the session
// time-out for each whole exchange (ExchangeDeadline.h).
// nullptr when the runtime cannot allocate one. Release with cvFreeContext.
struct soap* cvNewClientContext(int sessionTimeoutSeconds);

// Releases everything the context allocated, closes its connection and frees it.
void cvFreeContext(struct soap* soap);
