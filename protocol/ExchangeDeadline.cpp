#include "protocol/ExchangeDeadline.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "protocol/ContextPlugin.h"
#include "stdsoap2.h"

namespace {

const char PLUGIN_ID[] = "cv-exchange-deadline";

std::atomic<int64_t> capMicroseconds{0};

struct Deadline {
    int64_t timeoutMicroseconds = 0;
    int64_t endMicroseconds = 0;
    SOAP_SOCKET (*open)(struct soap*, const char*, const char*, int) = nullptr;
    // The runtime's own transfers, for a context that reads or writes a
    // stream instead of a connection.
    int (*send)(struct soap*, const char*, size_t) = nullptr;
    size_t (*receive)(struct soap*, char*, size_t) = nullptr;
    // The connection's socket once it is known to be non-blocking: asking
    // on every transfer would cost a system call per write.
    SOAP_SOCKET nonBlocking = SOAP_INVALID_SOCKET;
};

Deadline& deadlineOf(struct soap* soap)
{
    return cvContextPlugin<Deadline>::of(soap, PLUGIN_ID);
}

// Waits until the socket is ready for `events`; false once the deadline has
// passed. A failed poll is left to the next read or write to report.
bool awaitSocket(struct soap* soap, short events)
{
    const Deadline& deadline = deadlineOf(soap);
    for (;;) {
        const int64_t remaining = deadline.endMicroseconds - cvMonotonicMicroseconds();
        if (remaining <= 0)
            return false;
        struct pollfd watched = {soap->socket, events, 0};
        const int64_t milliseconds = std::min<int64_t>((remaining + 999) / 1000, INT_MAX);
        const int ready = poll(&watched, 1, static_cast<int>(milliseconds));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
    }
}

// The waits are ours: a socket operation must never block on its own.
void makeNonBlocking(struct soap* soap)
{
    Deadline& deadline = deadlineOf(soap);
    if (deadline.nonBlocking == soap->socket)
        return;
    const int flags = fcntl(soap->socket, F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) == 0 && fcntl(soap->socket, F_SETFL, flags | O_NONBLOCK) != 0))
        return;
    deadline.nonBlocking = soap->socket;
}

// What a TLS operation that did not complete must wait for: POLLIN, POLLOUT,
// or 0 when the connection failed or ended.
short tlsWait(SSL* ssl, int result)
{
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return POLLIN;
    case SSL_ERROR_WANT_WRITE:
        return POLLOUT;
    default:
        return 0;
    }
}

// A plain socket operation that did not complete: the wait, or 0 on failure.
short socketWait(ssize_t result, short events)
{
    if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return events;
    return 0;
}

size_t receiveBounded(struct soap* soap, char* buffer, size_t length)
{
    if (soap->is != nullptr || !soap_valid_socket(soap->socket))
        return deadlineOf(soap).receive(soap, buffer, length);
    const int size = static_cast<int>(std::min<size_t>(length, INT_MAX));
    makeNonBlocking(soap);
    for (;;) {
        short wait = 0;
        errno = 0;
        if (soap->ssl != nullptr) {
            ERR_clear_error();
            const int count = SSL_read(soap->ssl, buffer, size);
            if (count > 0)
                return static_cast<size_t>(count);
            wait = tlsWait(soap->ssl, count);
        } else {
            const ssize_t count = recv(soap->socket, buffer, static_cast<size_t>(size), 0);
            if (count >= 0)
                return static_cast<size_t>(count);
            wait = socketWait(count, POLLIN);
        }
        if (wait == 0) {
            soap->errnum = errno;
            return 0;
        }
        if (!awaitSocket(soap, wait)) {
            soap->errnum = 0;
            return 0;
        }
    }
}

int sendBounded(struct soap* soap, const char* data, size_t length)
{
    if (soap->os != nullptr || !soap_valid_socket(soap->socket))
        return deadlineOf(soap).send(soap, data, length);
    makeNonBlocking(soap);
    while (length > 0) {
        const int size = static_cast<int>(std::min<size_t>(length, INT_MAX));
        short wait = 0;
        errno = 0;
        if (soap->ssl != nullptr) {
            ERR_clear_error();
            // After a wait the same bytes are offered again, as TLS asks.
            const int count = SSL_write(soap->ssl, data, size);
            if (count > 0) {
                data += count;
                length -= static_cast<size_t>(count);
                continue;
            }
            wait = tlsWait(soap->ssl, count);
        } else {
            const ssize_t count = send(soap->socket, data, static_cast<size_t>(size), MSG_NOSIGNAL);
            if (count >= 0) {
                data += count;
                length -= static_cast<size_t>(count);
                continue;
            }
            wait = socketWait(count, POLLOUT);
        }
        if (wait == 0) {
            soap->errnum = errno;
            return SOAP_EOF;
        }
        if (!awaitSocket(soap, wait)) {
            soap->errnum = 0;
            return SOAP_EOF;
        }
    }
    return SOAP_OK;
}

void startExchangeClock(Deadline& deadline)
{
    const int64_t cap = capMicroseconds;
    const int64_t timeout = cap > 0 ? std::min(cap, deadline.timeoutMicroseconds) : deadline.timeoutMicroseconds;
    deadline.endMicroseconds = cvMonotonicMicroseconds() + timeout;
}

// Each exchange opens its own connection (no keep-alive): the deadline
// starts with it.
SOAP_SOCKET openExchange(struct soap* soap, const char* endpoint, const char* host, int port)
{
    Deadline& deadline = deadlineOf(soap);
    startExchangeClock(deadline);
    // The number of a closed socket may come back for this one.
    deadline.nonBlocking = SOAP_INVALID_SOCKET;
    return deadline.open(soap, endpoint, host, port);
}

} // namespace

int64_t cvMonotonicMicroseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int cvBoundExchanges(struct soap* soap, int timeoutSeconds)
{
    Deadline settings;
    settings.timeoutMicroseconds = static_cast<int64_t>(timeoutSeconds) * 1000000;
    settings.open = soap->fopen;
    settings.send = soap->fsend;
    settings.receive = soap->frecv;
    if (cvContextPlugin<Deadline>::attach(soap, PLUGIN_ID, settings) != SOAP_OK)
        return soap->error;
    soap->fopen = openExchange;
    soap->fsend = sendBounded;
    soap->frecv = receiveBounded;
    return SOAP_OK;
}

void cvRestartExchangeClock(struct soap* soap)
{
    startExchangeClock(deadlineOf(soap));
}

void cvCapExchangeTimeout(int milliseconds)
{
    capMicroseconds = static_cast<int64_t>(milliseconds) * 1000;
}
