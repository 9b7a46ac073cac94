// A bare HTTPS client for the emulator tests that need bytes the SOAP client
// would not send (hand-built DIME messages) or want to see the raw answer.
#pragma once

#include "support/EmulatorProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

enum class RawOutcome { Answered, Refused, Failed };

// Connects to port 443 of the IPv4 `address`, verifies the certificate with
// the test CA, sends `request` and reads until the server closes.
inline RawOutcome rawExchange(const std::string& address, const std::string& request, std::string& answer)
{
    answer.clear();
    signal(SIGPIPE, SIG_IGN); // a server that closes first must not end the test process
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(443);
    inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        const bool refused = errno == ECONNREFUSED;
        close(fd);
        return refused ? RawOutcome::Refused : RawOutcome::Failed;
    }
    timeval timeout{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx, EmulatorProcess::caFile().c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    SSL_set1_host(ssl, address.c_str());
    RawOutcome outcome = RawOutcome::Failed;
    if (SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
        char buffer[4096];
        int n = 0;
        while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
            answer.append(buffer, static_cast<size_t>(n));
        outcome = RawOutcome::Answered;
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(fd);
    return outcome;
}

// The text of the first element named `name` (any prefix, any attributes) in
// `xml`; empty when there is none.
inline std::string rawElementText(const std::string& xml, const std::string& name)
{
    const std::string open = ":" + name;
    for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const size_t after = at + open.size();
        if (after >= xml.size() || (xml[after] != '>' && xml[after] != ' '))
            continue;
        const size_t tagEnd = xml.find('>', after);
        if (tagEnd == std::string::npos || xml[tagEnd - 1] == '/')
            return std::string();
        const size_t end = xml.find('<', tagEnd);
        return xml.substr(tagEnd + 1, end == std::string::npos ? std::string::npos : end - tagEnd - 1);
    }
    return std::string();
}

// One HTTP POST to /qzcv with a chunked body, as the program sends it.
inline std::string rawPost(const std::string& address, const std::string& contentType, const std::string& body)
{
    char size[32];
    snprintf(size, sizeof size, "%zx", body.size());
    std::string request = "POST /qzcv HTTP/1.1\r\nHost: " + address + "\r\nContent-Type: " + contentType +
                          "; action=\"\"\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    if (!body.empty())
        request += std::string(size) + "\r\n" + body + "\r\n";
    return request + "0\r\n\r\n";
}

inline std::string rawEnvelope(const std::string& key, const std::string& body)
{
    std::string header;
    if (!key.empty())
        header = "<SOAP-ENV:Header><wsse:Security SOAP-ENV:mustUnderstand=\"true\"><qzcv:QzCvSessionKeyToken "
                 "wsu:Id=\"qzcv:QzCvSessionKeyToken\"><qzcv:cvSessionKey>" +
                 key + "</qzcv:cvSessionKey></qzcv:QzCvSessionKeyToken></wsse:Security></SOAP-ENV:Header>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\" "
           "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
           "xmlns:qzcv=\"qzcv.xsd\">" +
           header + "<SOAP-ENV:Body>" + body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// A SOAP request over the bare client: the answer, empty when none came.
inline std::string rawCall(const std::string& address, const std::string& key, const std::string& body)
{
    std::string answer;
    rawExchange(address, rawPost(address, "application/soap+xml; charset=utf-8", rawEnvelope(key, body)), answer);
    return answer;
}

// One DIME record: flags (MB 4, ME 2, CF 1), type format, then the padded
// options, id, type and data.
inline std::string dimeRecord(int flags, int typeFormat, const std::string& options, const std::string& id,
                              const std::string& type, const std::string& data)
{
    auto pad = [](const std::string& s) { return s + std::string((4 - s.size() % 4) % 4, '\0'); };
    auto be16 = [](size_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
    std::string out;
    out += static_cast<char>(0x08 | flags); // version 1
    out += static_cast<char>(typeFormat << 4);
    out += be16(options.size()) + be16(id.size()) + be16(type.size());
    const uint32_t length = static_cast<uint32_t>(data.size());
    out += std::string{static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                       static_cast<char>(length)};
    return out + pad(options) + pad(id) + pad(type) + pad(data);
}

// The upload message as the program sends it: the envelope record, then the
// file in 1024-byte chunk records, the first with the path option.
inline std::string dimeUploadMessage(const std::string& key, const std::string& file, const std::string& path)
{
    const std::string envelope =
        rawEnvelope(key, "<qzcv:uploadFile><qzcv:fileType xsi:type=\"qzcv:fileType\">FIRMWARE_IMAGE</qzcv:fileType>"
                         "<qzcv:file href=\"\"/></qzcv:uploadFile>");
    std::string message = dimeRecord(4, 2, "", "cid:id0", "http://www.w3.org/2003/05/soap-envelope", envelope);
    const std::string option =
        std::string{0, 0, static_cast<char>(path.size() >> 8), static_cast<char>(path.size() & 0xFF)} + path;
    size_t at = 0;
    bool first = true;
    do {
        const size_t n = std::min<size_t>(1024, file.size() - at);
        const bool last = n < 1024;
        message += dimeRecord(last ? 2 : 1, first ? 1 : 0, first ? option : "", "", "", file.substr(at, n));
        at += n;
        first = false;
        if (last)
            break;
    } while (true);
    return message;
}
