// Bounds on what one decoded message may hold. The peer's messages are
// untrusted: without them it could make the decoder nest without end or
// allocate without bound.
#pragma once

#include <cstddef>

struct soap;

constexpr unsigned CV_MAX_XML_DEPTH = 64;
constexpr long CV_MAX_TEXT_BYTES = 16L * 1024 * 1024; // one element's text (a system log)
constexpr size_t CV_MAX_REPEATS = 10000;              // one repeated element (events), plus one

// Nesting, text and repeat bounds for a client or server context; exceeding
// one fails the decode of that message. The size of a whole message is
// bounded by the client context alone (cvClientContext.h): a server's
// requests carry the firmware image.
void cvApplyDecodeLimits(struct soap* soap);
