// The server side of the client's TLS tests: a controller that answers, or
// misbehaves on the transport, for the client's certificate checks, time
// bounds and TLS policy. It listens on one loopback address (IPv4 or IPv6),
// presents the emulator's certificate (trusted through
// EmulatorProcess::caFile()) or one the test made, and treats every
// connection the way its settings say until it is destroyed.
//
//     TlsTestPeer::Settings settings;
//     settings.address = "127.0.0.160";
//     settings.behaviour = TlsTestPeer::Behaviour::TrickleAnswer;
//     TlsTestPeer peer(settings);
//
// Pauses between trickled bytes wait on the stop signal, so destruction is
// prompt whatever the pace.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/EmulatorProcess.h"

class TlsTestPeer {
public:
    enum class Behaviour {
        Answer,           // a complete answer at once
        NeverStartTls,    // accepts the connection, never reads or writes
        TrickleHandshake, // its handshake messages one byte per pace
        TrickleAnswer,    // the answer one byte per pace, after reading the request
        StopReading,      // completes the handshake, reads `readBeforeStall` bytes, then nothing more
        HangUp,           // completes the handshake, reads `readBeforeStall` bytes, then closes without a word
        ReadSlowly,       // reads the request `readBeforeStall` bytes per pace, then answers at once
        RefuseHandshake,  // answers the ClientHello with a fatal handshake_failure alert
    };

    struct Settings {
        std::string address; // IPv4 or IPv6 literal
        int port = 443;      // 0: an ephemeral port
        // Presented in place of the emulator's certificate when both are given; the peer keeps references.
        X509* certificate = nullptr;
        EVP_PKEY* key = nullptr;
        Behaviour behaviour = Behaviour::Answer;
        int paceMilliseconds = 100;
        std::string answerBody;             // Answer, TrickleAnswer, ReadSlowly
        size_t readBeforeStall = 64 * 1024; // StopReading, HangUp: before it stops; ReadSlowly: per pace
        int minVersion = 0;                 // e.g. TLS1_1_VERSION; 0: OpenSSL's choice
        int maxVersion = 0;
        std::string ciphers; // TLS 1.2 and older cipher list; empty: OpenSSL's
        int securityLevel = -1;
    };

    explicit TlsTestPeer(Settings settings) : settings_(std::move(settings))
    {
        context_ = SSL_CTX_new(TLS_server_method());
        if (context_ == nullptr || !useIdentity())
            throw std::runtime_error("cannot load the peer's certificate");
        SSL_CTX_set_dh_auto(context_, 1);
        if (settings_.securityLevel >= 0)
            SSL_CTX_set_security_level(context_, settings_.securityLevel);
        if ((settings_.minVersion != 0 && SSL_CTX_set_min_proto_version(context_, settings_.minVersion) != 1) ||
            (settings_.maxVersion != 0 && SSL_CTX_set_max_proto_version(context_, settings_.maxVersion) != 1) ||
            (!settings_.ciphers.empty() && SSL_CTX_set_cipher_list(context_, settings_.ciphers.c_str()) != 1))
            throw std::runtime_error("cannot restrict the TLS versions or ciphers");
        if (settings_.behaviour == Behaviour::RefuseHandshake)
            SSL_CTX_set_client_hello_cb(context_, refuseHello, nullptr);
        listen();
        stop_ = eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { serve(); });
        // Until the thread waits for connections it may hold the allocator's locks, which a test that
        // forks the client meanwhile would leave taken in its child (the sanitizers' allocator does).
        while (!serving_)
            std::this_thread::yield();
    }

    ~TlsTestPeer()
    {
        const uint64_t one = 1;
        if (write(stop_, &one, sizeof one) != sizeof one)
            shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(stop_);
        close(listener_);
        SSL_CTX_free(context_);
    }

    TlsTestPeer(const TlsTestPeer&) = delete;
    TlsTestPeer& operator=(const TlsTestPeer&) = delete;

    // "https://<address>:<port>/qzcv", the address bracketed when it is IPv6.
    std::string endpoint() const
    {
        const std::string host = ipv6() ? "[" + settings_.address + "]" : settings_.address;
        return "https://" + host + ":" + std::to_string(port_) + "/qzcv";
    }
    int port() const { return port_; }
    int connections() const { return connections_; }
    int handshakes() const { return handshakes_; }
    // Bytes of the request read before the peer stopped reading.
    size_t requestBytes() const { return requestBytes_; }

private:
    static int refuseHello(SSL*, int* alert, void*)
    {
        *alert = SSL_AD_HANDSHAKE_FAILURE;
        return SSL_CLIENT_HELLO_ERROR;
    }

    bool ipv6() const { return settings_.address.find(':') != std::string::npos; }

    bool useIdentity()
    {
        if (settings_.certificate != nullptr && settings_.key != nullptr)
            return SSL_CTX_use_certificate(context_, settings_.certificate) == 1 &&
                   SSL_CTX_use_PrivateKey(context_, settings_.key) == 1;
        return SSL_CTX_use_certificate_chain_file(context_, EmulatorProcess::certificateFile().c_str()) == 1 &&
               SSL_CTX_use_PrivateKey_file(context_, EmulatorProcess::keyFile().c_str(), SSL_FILETYPE_PEM) == 1;
    }

    void listen()
    {
        sockaddr_storage address{};
        socklen_t length = 0;
        if (ipv6()) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(static_cast<uint16_t>(settings_.port));
            inet_pton(AF_INET6, settings_.address.c_str(), &in6->sin6_addr);
            length = sizeof(sockaddr_in6);
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
            in4->sin_family = AF_INET;
            in4->sin_port = htons(static_cast<uint16_t>(settings_.port));
            inet_pton(AF_INET, settings_.address.c_str(), &in4->sin_addr);
            length = sizeof(sockaddr_in);
        }
        listener_ = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // A small window, so that a client whose peer stops reading blocks soon.
        const int window = 16 * 1024;
        setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on " + settings_.address);
        port_ = ntohs(ipv6() ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                             : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }

    // Waits for `events` on `socket` (or only for the stop signal when
    // socket is -1) at most `milliseconds` (-1: no limit); false once the
    // peer is being stopped.
    bool await(int socket, short events, int milliseconds) const
    {
        pollfd watched[2] = {{stop_, POLLIN, 0}, {socket, events, 0}};
        const int count = poll(watched, socket >= 0 ? 2 : 1, milliseconds);
        return count >= 0 && (watched[0].revents & POLLIN) == 0;
    }

    bool pause() const { return await(-1, 0, settings_.paceMilliseconds); }

    // Holds the connection without touching it until the client leaves or
    // the peer stops.
    void hold(int connection) const
    {
        pollfd watched[2] = {{stop_, POLLIN, 0}, {connection, POLLRDHUP, 0}};
        while (poll(watched, 2, -1) >= 0 && watched[0].revents == 0 && watched[1].revents == 0) {
        }
    }

    void serve()
    {
        // Writing to a client that has gone must not end the test program; blocked in this
        // thread only, so that the client's own care for SIGPIPE is still what a test sees.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        serving_ = true;
        while (await(listener_, POLLIN, -1)) {
            const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            // A client that neither talks nor leaves must not hold the peer forever.
            const timeval limit = {30, 0};
            setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            ++connections_;
            handle(connection);
            close(connection);
        }
    }

    void handle(int connection)
    {
        if (settings_.behaviour == Behaviour::NeverStartTls) {
            hold(connection);
            return;
        }
        SSL* ssl = SSL_new(context_);
        if (settings_.behaviour == Behaviour::TrickleHandshake)
            trickleHandshake(ssl, connection);
        else
            converse(ssl, connection);
        SSL_free(ssl);
        ERR_clear_error();
    }

    // The handshake through memory buffers, whose output goes out one byte per pace.
    void trickleHandshake(SSL* ssl, int connection)
    {
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl, in, out);
        for (;;) {
            const int result = SSL_accept(ssl);
            char byte;
            while (BIO_read(out, &byte, 1) == 1)
                if (!pause() || send(connection, &byte, 1, MSG_NOSIGNAL) != 1)
                    return;
            if (result == 1) {
                ++handshakes_;
                hold(connection);
                return;
            }
            if (SSL_get_error(ssl, result) != SSL_ERROR_WANT_READ || !await(connection, POLLIN, -1))
                return;
            char buffer[4096];
            const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0)
                return;
            BIO_write(in, buffer, static_cast<int>(count));
        }
    }

    void converse(SSL* ssl, int connection)
    {
        SSL_set_fd(ssl, connection);
        if (SSL_accept(ssl) != 1)
            return;
        ++handshakes_;
        if (settings_.behaviour == Behaviour::StopReading || settings_.behaviour == Behaviour::HangUp) {
            readRequest(ssl, settings_.readBeforeStall);
            if (settings_.behaviour == Behaviour::StopReading)
                hold(connection);
            return;
        }
        readRequest(ssl, std::string::npos);
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                                  "Content-Length: " +
                                  std::to_string(settings_.answerBody.size()) + "\r\nConnection: close\r\n\r\n" +
                                  settings_.answerBody;
        if (settings_.behaviour == Behaviour::TrickleAnswer) {
            for (const char byte : reply)
                if (!pause() || SSL_write(ssl, &byte, 1) != 1)
                    return;
        } else {
            SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        }
        SSL_shutdown(ssl);
    }

    // Reads until the end of a chunked request body or `limit` bytes; with
    // ReadSlowly, a pause after every `readBeforeStall` bytes.
    void readRequest(SSL* ssl, size_t limit)
    {
        std::string tail;
        std::string buffer(4096, '\0');
        size_t sincePause = 0;
        while (requestBytes_ < limit) {
            const int count =
                SSL_read(ssl, &buffer[0], static_cast<int>(std::min(buffer.size(), limit - requestBytes_)));
            if (count <= 0)
                return;
            requestBytes_ += static_cast<size_t>(count);
            tail += buffer.substr(0, static_cast<size_t>(count));
            if (tail.find("\r\n0\r\n\r\n") != std::string::npos)
                return;
            if (tail.size() > 16)
                tail.erase(0, tail.size() - 16);
            sincePause += static_cast<size_t>(count);
            if (settings_.behaviour == Behaviour::ReadSlowly && sincePause >= settings_.readBeforeStall) {
                sincePause = 0;
                if (!pause())
                    return;
            }
        }
    }

    Settings settings_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    int stop_ = -1;
    std::atomic<bool> serving_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> handshakes_{0};
    std::atomic<size_t> requestBytes_{0};
    std::thread thread_;
};
