// What a connection to the controller that failed leaves for the operator
// beyond its status: where it went and why it failed, and for a certificate
// that failed verification, what that certificate holds. Taken from where the
// failure happened (the runtime's record of its connect, OpenSSL's error
// queue and verification), never inferred from a status.
#pragma once

#include <string>
#include <vector>

#include <openssl/x509.h>

struct soap;

struct cvConnectionFailure {
    enum class Stage {
        None,        // nothing recorded
        NameLookup,  // the host name did not resolve
        Connect,     // the TCP connect failed
        Handshake,   // the TLS handshake failed before any certificate was judged
        Certificate, // the controller's certificate failed verification
    };
    Stage stage = Stage::None;
    std::string host; // as the connection was asked for
    int port = 0;
    // What the host name resolves to (cvAddressOf), looked up only where the failure is shown: the
    // transport does not keep the address it tried. Empty for an address.
    std::string address;
    std::string reason; // the system's or OpenSSL's words
    // Stage Certificate: the certificate that failed verification.
    std::vector<std::string> certificateNames; // its subjectAltName DNS and IP entries, else its subject's CN
    std::string certificatePin;                // the pin of its public key (PublicKeyPin.h)
    std::string caFile;                        // the CA file it was checked against; empty: the system's store
};

// After an exchange that the runtime failed in its connect (a name lookup, a
// TCP connect or a TLS handshake, recorded as a fault with the runtime's own
// detail): where it went and the runtime's reason, without its address.
// Stage None when the failure was not the runtime's own (a fault the peer sent).
cvConnectionFailure cvDescribeConnectFailure(struct soap* soap);

// The first address the runtime's own lookup (any family, a stream socket)
// gives for a host name; empty for an address or a name that does not
// resolve. A second lookup, which may wait on the resolver: for a failure
// about to be shown, never on every failed exchange.
std::string cvAddressOf(const std::string& host);

// The names a certificate is issued for: its subjectAltName DNS and IP
// entries in their order, or its subject's common name when it has none.
std::vector<std::string> cvCertificateNames(X509* certificate);
