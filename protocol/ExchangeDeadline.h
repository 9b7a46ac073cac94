// One deadline for each exchange of a client context: the connection, the
// request and the answer together end within the context's time-out, however
// slowly the controller reads or writes. The runtime's own time-outs apply to
// one socket wait each and start again with every byte that moves.
#pragma once

#include <cstdint>

struct soap;

// Replaces the context's socket send and receive with ones that wait against
// the exchange deadline; every connection the context opens starts an
// exchange of `timeoutSeconds`. SOAP_OK, or the runtime's error when the
// deadline cannot be kept with the context.
int cvBoundExchanges(struct soap* soap, int timeoutSeconds);

// The running exchange's time-out counts again from now. For a request body
// that streams for long (the image upload), whose bound is then the time
// without progress rather than the whole transfer.
void cvRestartExchangeClock(struct soap* soap);

// Caps the time-out of every exchange opened from now on, in every context;
// 0 lifts the cap. For tests that drive whole runs into silent controllers
// and must not wait out the session time-out; the program never sets one.
void cvCapExchangeTimeout(int milliseconds);

// Microseconds of a clock that only moves forward, for measuring waits.
int64_t cvMonotonicMicroseconds();
