// A seam in the client's transport through which a test fails one chosen
// exchange at the connection: its connect is refused, or its TLS handshake
// meets a fatal alert. It is a process-wide hook that the program never arms,
// as cvCapExchangeTimeout (ExchangeDeadline.h) is: the shipped binary carries
// it, and it costs every connection one load of a flag.
//
//     cvInjectFault({"getCvInfo", 2, cvInjectedFault::ConnectionRefused});
//
// fails the connect of the second "getCvInfo" exchange opened from then on
// with ECONNREFUSED, as the runtime fails a connection the peer refused; a
// test then asks cvInjectedFaultHits() whether its fault met that exchange.
#pragma once

#include <string>

struct soap;

enum class cvInjectedFault {
    None,
    ConnectionRefused, // connect() fails with ECONNREFUSED; nothing reaches the peer
    HandshakeAlert,    // the ClientHello goes out, and the peer's answer is a fatal handshake_failure alert
};

struct cvFaultAim {
    std::string operation; // the service operation the exchange carries, as on the wire
    // Of that operation since arming, from 1: among the connects tried for a refusal, among the
    // connections that reached the peer (their ClientHello went out) for a handshake fault.
    int occurrence = 1;
    cvInjectedFault fault = cvInjectedFault::None;
};

// Arms the seam for one exchange (None disarms it) and clears its count of hits.
void cvInjectFault(const cvFaultAim& aim);

// The exchanges the armed fault has failed: 1 once it met its own, 0 before.
int cvInjectedFaultHits();

// Called as the context opens the connection of an exchange of `operation`:
// true when the seam has failed the connect (the context's error is then set
// as the runtime sets it); with a handshake fault the connection goes on and
// its handshake fails.
bool cvInjectedFaultStrikes(struct soap* soap, const char* operation);
