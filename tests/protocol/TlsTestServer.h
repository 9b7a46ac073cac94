// A one-connection TLS server on a loopback address for the client's TLS
// tests: it presents the given identity, reads one chunked request and
// answers with a canned SOAP answer.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "protocol/TestCertificates.h"

class TlsTestServer {
public:
    // Listens on an ephemeral port of `address` (IPv4 or IPv6 literal).
    TlsTestServer(const std::string& address, const TestIdentity& identity, std::string answerBody);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    // "https://<address>:<port>/qzcv", the address bracketed when it is IPv6.
    std::string endpoint() const;
    // True once a client completed the handshake.
    bool handshakeDone() const { return handshakeDone_; }

private:
    void serve(const TestIdentity& identity);

    std::string address_;
    std::string answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> handshakeDone_{false};
    std::thread thread_;
};
