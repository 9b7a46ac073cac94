#include "protocol/InjectedFault.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <openssl/ssl.h>

#include "stdsoap2.h"

namespace {

std::atomic<bool> armed{false};
std::mutex aimMutex;
cvFaultAim aim; // guarded by aimMutex
int seen = 0;   // exchanges of the aimed operation since arming; guarded by aimMutex
int hits = 0;   // guarded by aimMutex

// A fatal handshake_failure alert in a TLS 1.2 record, as a server sends it
// when it cannot agree on the handshake.
const unsigned char HANDSHAKE_FAILURE_ALERT[] = {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28};

// Called as the ClientHello of a connection of the aimed operation is
// written: only connections that reached the peer count, as only those are
// the peer's requests. At the aimed one, everything the handshake reads from
// then on comes from the alert instead of the socket.
void answerWithAlert(int writing, int, int contentType, const void*, size_t, SSL* ssl, void*)
{
    if (writing == 0 || contentType != SSL3_RT_HANDSHAKE)
        return;
    SSL_set_msg_callback(ssl, nullptr);
    std::lock_guard<std::mutex> lock(aimMutex);
    if (++seen != aim.occurrence)
        return;
    BIO* alert = BIO_new_mem_buf(HANDSHAKE_FAILURE_ALERT, sizeof HANDSHAKE_FAILURE_ALERT);
    if (alert == nullptr)
        return;
    SSL_set0_rbio(ssl, alert);
    ++hits;
}

// The runtime's own record of a refused connect.
void refuse(struct soap* soap)
{
    soap->errnum = ECONNREFUSED;
    soap_set_receiver_error(soap, std::strerror(ECONNREFUSED), "connect failed in tcp_connect()", SOAP_TCP_ERROR);
}

void watchHandshake(struct soap* soap)
{
    // The runtime would create the connection's SSL object in its connect; it is needed before.
    if (soap->ssl == nullptr && soap->ctx != nullptr)
        soap->ssl = SSL_new(soap->ctx);
    if (soap->ssl != nullptr)
        SSL_set_msg_callback(soap->ssl, answerWithAlert);
}

} // namespace

void cvInjectFault(const cvFaultAim& wanted)
{
    std::lock_guard<std::mutex> lock(aimMutex);
    aim = wanted;
    seen = 0;
    hits = 0;
    armed = wanted.fault != cvInjectedFault::None;
}

int cvInjectedFaultHits()
{
    std::lock_guard<std::mutex> lock(aimMutex);
    return hits;
}

bool cvInjectedFaultStrikes(struct soap* soap, const char* operation)
{
    if (!armed)
        return false;
    std::lock_guard<std::mutex> lock(aimMutex);
    if (operation == nullptr || aim.operation != operation)
        return false;
    switch (aim.fault) {
    case cvInjectedFault::ConnectionRefused:
        if (++seen != aim.occurrence)
            return false;
        ++hits;
        refuse(soap);
        return true;
    case cvInjectedFault::HandshakeAlert:
        watchHandshake(soap);
        return false;
    case cvInjectedFault::None:
        break;
    }
    return false;
}
