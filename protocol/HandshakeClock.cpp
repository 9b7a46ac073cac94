#include "protocol/HandshakeClock.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdint>

#include <openssl/ssl.h>

#include "protocol/ExchangeDeadline.h"
#include "stdsoap2.h"

namespace {

struct HandshakeClock {
    struct soap* soap = nullptr;
    int64_t budgetMicroseconds = 0;
    int64_t startMicroseconds = 0;
    bool running = false;
};

int handshakeClockIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(
        0, nullptr, nullptr, nullptr,
        [](void*, void* clock, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<HandshakeClock*>(clock); });
    return index;
}

void watchHandshake(const SSL* ssl, int where, int)
{
    auto* clock = static_cast<HandshakeClock*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), handshakeClockIndex()));
    if (clock == nullptr)
        return;
    if (where & SSL_CB_HANDSHAKE_START) {
        clock->startMicroseconds = cvMonotonicMicroseconds();
        clock->running = true;
    }
    if (where & SSL_CB_HANDSHAKE_DONE)
        clock->running = false;
    if (!clock->running || (where & (SSL_CB_LOOP | SSL_CB_EXIT)) == 0)
        return;
    const int64_t remaining = clock->startMicroseconds + clock->budgetMicroseconds - cvMonotonicMicroseconds();
    if (remaining <= 0) {
        shutdown(SSL_get_fd(ssl), SHUT_RDWR);
        return;
    }
    // The runtime reads negative time-outs as microseconds.
    clock->soap->recv_timeout = -static_cast<int>(std::min<int64_t>(remaining, INT32_MAX));
    clock->soap->send_timeout = clock->soap->recv_timeout;
}

} // namespace

bool cvBoundHandshake(struct soap* soap, SSL_CTX* context)
{
    if (SSL_CTX_get_ex_data(context, handshakeClockIndex()) == nullptr) {
        auto* clock = new HandshakeClock;
        if (!SSL_CTX_set_ex_data(context, handshakeClockIndex(), clock)) {
            delete clock;
            return false;
        }
    }
    auto* clock = static_cast<HandshakeClock*>(SSL_CTX_get_ex_data(context, handshakeClockIndex()));
    clock->soap = soap;
    clock->budgetMicroseconds = static_cast<int64_t>(soap->connect_timeout) * 1000000;
    SSL_CTX_set_info_callback(context, watchHandshake);
    return true;
}
