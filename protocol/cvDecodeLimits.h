// Bounds on what one decoded message may hold. The controller's answers are
// untrusted: without them a peer could make the decoder nest without end or
// allocate without bound.
#pragma once

#include <cstddef>

struct soap;

constexpr unsigned CV_MAX_XML_DEPTH = 64;
constexpr long CV_MAX_TEXT_BYTES = 16L * 1024 * 1024;      // one element's text (a system log)
constexpr size_t CV_MAX_REPEATS = 100000;                  // one repeated element (events)
constexpr unsigned long long CV_MAX_MESSAGE_BYTES = 64ULL * 1024 * 1024;

// Applies the bounds to a client or server context; exceeding one fails the
// decode of that message.
void cvApplyDecodeLimits(struct soap* soap);
