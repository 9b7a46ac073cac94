// Bounds on what one decoded message may hold. The peer's messages are
// untrusted: without them it could make the decoder nest without end or
// allocate without bound.
#pragma once

#include <cstddef>

struct soap;

constexpr unsigned CV_MAX_XML_DEPTH = 64;
constexpr long CV_MAX_TEXT_BYTES = 16L * 1024 * 1024; // one element's text (a system log)
constexpr size_t CV_MAX_REPEATS = 10000;              // one repeated element (events), plus one
// One whole message as decoded (inflated, when it came compressed). No answer
// of the controller and no request but an upload's attachment comes near it.
constexpr unsigned long long CV_MAX_MESSAGE_BYTES = 32ULL * 1024 * 1024;

// Nesting, text, repeat and message size bounds for a client or server
// context; exceeding one fails the decode of that message. A server that
// streams attachments to a file lifts the size bound for a DIME request (the
// firmware image is larger).
void cvApplyDecodeLimits(struct soap* soap);

// Fails an answer whose head announces a body longer than the message bound,
// and keeps the runtime from reserving a buffer of the announced length for
// it. For client contexts: a server lifts the bound for an upload once it has
// read the head. SOAP_OK, or the runtime's error when the hook cannot be kept
// with the context.
int cvBoundAnnouncedLengths(struct soap* soap);
