#include "sim/TlsServer.h"

#include "sim/Connection.h"
#include "sim/EmuLog.h"
#include "sim/OpenSslError.h"

#include "protocol/DecodeLimits.h"
#include "protocol/PublicKeyPin.h"

#include "soapH.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr int PORT = 443;
constexpr int BACKLOG = 64;
constexpr int ACCEPT_WAIT_USEC = 100000;
constexpr int IO_TIMEOUT_S = 60;
constexpr int REBIND_PAUSE_MS = 100;
constexpr int STOP_GRACE_MS = 5000;
constexpr int MAX_CONNECTIONS = 256; // one thread each
// One client alone cannot take them all. A run of cvupgrade holds two at a
// time (the flash request and the event poll).
constexpr int MAX_CONNECTIONS_PER_CLIENT = 32;
constexpr size_t TLS_READ_BUFFER_BYTES = 128 * 1024;
constexpr const char* TLS13_SUITES = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

} // namespace

TlsServer::TlsServer(EmulatorState& state, const EmuOptions& options)
    : state_(state), options_(options), master_(soap_new1(SOAP_XML_INDENT))
{
}

TlsServer::~TlsServer()
{
    closeListener();
    soap_destroy(master_);
    soap_end(master_);
    soap_free(master_);
}

int TlsServer::start(std::string& error)
{
    master_->bind_flags = SO_REUSEADDR;
    master_->accept_timeout = -ACCEPT_WAIT_USEC;
    master_->send_timeout = IO_TIMEOUT_S;
    master_->recv_timeout = IO_TIMEOUT_S;
    // Every request is untrusted until its session is checked, and decoding comes first.
    cvApplyDecodeLimits(master_);
    // The runtime's own key file handling wants key and certificate in one
    // file; the context is given the two files directly instead. Clients are
    // not verified, so the system's trust store is left out: with it OpenSSL
    // read the whole store directory again on every handshake to build the
    // chain it sends (which never found the test CA there).
    if (soap_ssl_server_context(master_, SOAP_SSL_NO_AUTHENTICATION | SOAP_SSL_NO_DEFAULT_CA_PATH | SOAP_TLSv1, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, "cvemu") != SOAP_OK) {
        error = "cannot set up TLS";
        return EMU_EXIT_LISTEN;
    }
    if (SSL_CTX_use_certificate_chain_file(master_->ctx, options_.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(master_->ctx, options_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(master_->ctx) != 1) {
        error = "cannot use certificate " + options_.certFile + " with key " + options_.keyFile + ": " + opensslError();
        return EMU_EXIT_LISTEN;
    }
    // An upload arrives as a stream of full TLS records: reading ahead takes
    // several per system call instead of two reads (header, body) each.
    SSL_CTX_set_read_ahead(master_->ctx, 1);
    SSL_CTX_set_default_read_buffer_len(master_->ctx, TLS_READ_BUFFER_BYTES);
    // Decrypting uploads is most of the emulator's work. With TLS 1.3 it picks
    // AES-128-GCM, an AEAD suite as the others are: an upload costs it about
    // 15 per cent less CPU than with AES-256-GCM, which clients list first.
    if (SSL_CTX_set_ciphersuites(master_->ctx, TLS13_SUITES) != 1) {
        error = "cannot set the TLS 1.3 cipher suites: " + opensslError();
        return EMU_EXIT_LISTEN;
    }
    SSL_CTX_set_options(master_->ctx, SSL_OP_CIPHER_SERVER_PREFERENCE);
    // A rehearsal of a pinned run needs the key's pin; the certificate is self-made.
    emuLog("certificate pin " + cvPublicKeyPin(SSL_CTX_get0_certificate(master_->ctx)));
    if (!listen()) {
        const int cause = master_->errnum; // 0 when the address did not resolve
        const char* reason = cause != 0 ? std::strerror(cause) : soap_fault_string(master_);
        error = "cannot listen on port 443 of " + options_.address + ": " + (reason != nullptr ? reason : "unknown");
        if (cause == EACCES)
            error += " (port 443 needs root or CAP_NET_BIND_SERVICE)";
        return EMU_EXIT_LISTEN;
    }
    return 0;
}

bool TlsServer::listen()
{
    listening_ = soap_valid_socket(soap_bind(master_, options_.address.c_str(), PORT, BACKLOG));
    return listening_;
}

void TlsServer::closeListener()
{
    if (soap_valid_socket(master_->master))
        close(master_->master);
    master_->master = SOAP_INVALID_SOCKET;
    listening_ = false;
}

bool TlsServer::run()
{
    while (!state_.stop.stopped()) {
        // Drained before the state is read, so that a later change rings again.
        state_.enclosure.drainPowerChange();
        if (state_.enclosure.down()) {
            if (listening_) {
                closeListener();
                shutdownConnections();
            }
            awaitEvent(SOAP_INVALID_SOCKET); // until the Active is back or the emulator stops
        } else if (!listening_) {
            if (listen())
                emuLog("listening again on " + options_.address);
            else
                state_.stop.sleepFor(REBIND_PAUSE_MS);
        } else if (awaitEvent(master_->master)) {
            acceptOne();
        }
    }
    closeListener();
    state_.events.shutdown();
    shutdownConnections();
    return waitForConnections();
}

bool TlsServer::awaitEvent(int listener)
{
    pollfd watched[] = {{state_.stop.fd(), POLLIN, 0},
                        {state_.enclosure.powerChangeFd(), POLLIN, 0},
                        {soap_valid_socket(listener) ? listener : -1, POLLIN, 0}};
    return poll(watched, 3, -1) > 0 && (watched[2].revents & POLLIN) != 0;
}

void TlsServer::acceptOne()
{
    const SOAP_SOCKET socket = soap_accept(master_);
    master_->socket = SOAP_INVALID_SOCKET; // the connection's copy owns it
    if (!soap_valid_socket(socket))
        return; // the accept wait ran out, or a failed connection attempt
    const std::string client = clientAddress(socket);
    if (state_.enclosure.down() || !admitConnection(socket, client)) {
        close(socket); // the reboot began while this one waited, or too many are open
        return;
    }
    struct soap* connection = soap_copy(master_);
    if (connection == nullptr) {
        forgetConnection(socket, client);
        close(socket);
        return;
    }
    connection->socket = socket;
    std::thread(&TlsServer::serve, this, connection, client).detach();
}

std::string TlsServer::clientAddress(int socket)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    char text[INET6_ADDRSTRLEN] = "";
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return std::string();
    const void* address = peer.ss_family == AF_INET6
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr);
    return inet_ntop(peer.ss_family, address, text, sizeof text) != nullptr ? text : std::string();
}

bool TlsServer::admitConnection(int socket, const std::string& client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (threads_ >= MAX_CONNECTIONS)
        return false;
    int& fromClient = perClient_[client];
    if (fromClient >= MAX_CONNECTIONS_PER_CLIENT) {
        emuLog("refused a connection from " + client + ": " + std::to_string(fromClient) + " already open");
        return false;
    }
    ++fromClient;
    sockets_.insert(socket);
    ++threads_;
    return true;
}

void TlsServer::serve(struct soap* soap, const std::string& client)
{
    {
        Connection connection(state_, soap);
        // Forgotten before the number can be reused by another connection.
        connection.closing = [this](int socket) {
            std::lock_guard<std::mutex> lock(mutex_);
            sockets_.erase(socket);
        };
        attachConnection(connection);
        serveConnection(connection, soap_ssl_accept(soap) == SOAP_OK);
    }
    forgetConnection(-1, client);
}

void TlsServer::forgetConnection(int socket, const std::string& client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.erase(socket);
    if (--perClient_[client] == 0)
        perClient_.erase(client);
    --threads_;
    idle_.notify_all();
}

void TlsServer::shutdownConnections()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (int socket : sockets_)
        shutdown(socket, SHUT_RDWR);
}

bool TlsServer::waitForConnections()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (idle_.wait_for(lock, std::chrono::milliseconds(STOP_GRACE_MS), [this] { return threads_ == 0; }))
        return true;
    emuLog("stopping with " + std::to_string(threads_) + " connections still open");
    return false;
}
