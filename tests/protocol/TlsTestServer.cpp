/*
 * Serves one TLS client on a background thread, so that a test can run its client against a known
 * certificate. The constructor opens the listening socket before it starts the thread, which means
 * endpoint() already names a real port and a client may connect before accept runs. The thread
 * takes one connection, does the handshake, reads the request and sends the canned answer. The
 * destructor wakes a thread still waiting in accept and joins it.
 */
#include "protocol/TlsTestServer.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The port in the zeroed storage stays 0, so the kernel picks a free one and getsockname reads it
// back. A colon in the address selects IPv6, as in "::1".
int listenOn(const std::string& address, int& port)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    const bool ipv6 = address.find(':') != std::string::npos;
    if (ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
        length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &in4->sin_addr);
        length = sizeof(sockaddr_in);
    }
    const int listener = socket(storage.ss_family, SOCK_STREAM, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        throw std::runtime_error("cannot listen on " + address);
    port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return listener;
}

// Reads the request up to the end of its chunked body.
void readRequest(SSL* ssl)
{
    std::string request;
    char buffer[4096];
    while (request.find("\r\n0\r\n\r\n") == std::string::npos) {
        const int count = SSL_read(ssl, buffer, sizeof buffer);
        // On a closed or failed connection serve still goes on to write the answer.
        if (count <= 0)
            return;
        request.append(buffer, static_cast<size_t>(count));
    }
}

} // namespace

TlsTestServer::TlsTestServer(const std::string& address, const TestIdentity& identity, std::string answerBody)
    : address_(address), answer_(std::move(answerBody))
{
    listener_ = listenOn(address, port_);
    // The thread holds a reference to the identity, which must therefore outlive this server.
    thread_ = std::thread([this, &identity] { serve(identity); });
}

TlsTestServer::~TlsTestServer()
{
    // On Linux this makes a pending accept return, without which join would wait for a client. The
    // descriptor is closed after the join, so its number cannot be reused while the thread still
    // needs it.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
}

std::string TlsTestServer::endpoint() const
{
    const bool ipv6 = address_.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + address_ + "]" : address_;
    return "https://" + host + ":" + std::to_string(port_) + "/qzcv";
}

void TlsTestServer::serve(const TestIdentity& identity)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context, identity.certificate.get());
    SSL_CTX_use_PrivateKey(context, identity.key.get());
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection >= 0) {
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, connection);
        if (SSL_accept(ssl) == 1) {
            handshakeDone_ = true;
            readRequest(ssl);
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                                      "Content-Length: " +
                                      std::to_string(answer_.size()) + "\r\nConnection: close\r\n\r\n" + answer_;
            SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        close(connection);
    }
    SSL_CTX_free(context);
}
