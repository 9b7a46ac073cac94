/*
 * Hooks OpenSSL's info callback so that the steps of a handshake cut the runtime's socket waits to
 * the time left. The start time and running flag live in the connection's TLS notes, so
 * connections can share one SSL_CTX.
 */
#include "protocol/HandshakeClock.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdint>

#include <openssl/ssl.h>

#include "protocol/ExchangeDeadline.h"
#include "protocol/TlsNotes.h"
#include "stdsoap2.h"

namespace {

void watchHandshake(const SSL* ssl, int where, int)
{
    cvTlsNotes* clock = cvTlsNotesOf(ssl);
    if (clock == nullptr)
        return;
    if (where & SSL_CB_HANDSHAKE_START) {
        clock->startMicroseconds = cvMonotonicMicroseconds();
        clock->handshakeRunning = true;
    }
    // Cleared before the check below, so the exit event after completion leaves the time-outs
    // alone.
    if (where & SSL_CB_HANDSHAKE_DONE)
        clock->handshakeRunning = false;
    if (!clock->handshakeRunning || (where & (SSL_CB_LOOP | SSL_CB_EXIT)) == 0)
        return;
    // A 10 s budget begun 3 s ago leaves 7000000, stored as -7000000.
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

void cvBoundHandshakes(SSL_CTX* context)
{
    SSL_CTX_set_info_callback(context, watchHandshake);
}
