/*
 * Turns a failed connect, or a certificate, into text an operator can read.
 * cvDescribeConnectFailure takes the error state off the soap context and passes its fault text
 * through readableReason; it leaves the address empty, which cvAddressOf can supply with a lookup
 * of its own. cvCertificateNames reads names out of an X509 certificate through the small helpers
 * here, which return an empty string for what they cannot convert.
 */
#include "protocol/ConnectionFailure.h"

#include <algorithm>
#include <memory>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <openssl/x509v3.h>

#include "stdsoap2.h"

namespace {

// The runtime's error mode of a failed host name lookup (its errnum then holds no errno).
constexpr short NAME_LOOKUP_ERROR_MODE = 2;

std::string numericAddress(const struct sockaddr* address, socklen_t length)
{
    char text[NI_MAXHOST];
    if (getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
        return std::string();
    return text;
}

// The runtime writes a TLS failure as its own code name ("SSL_ERROR_SSL")
// followed by OpenSSL's error queue, one "error:<code>:<library>:<function>:<reason>"
// a line: what is worth reading is each entry's reason.
std::string readableReason(const std::string& recorded)
{
    // For "SSL_ERROR_SSL" followed by the line "error:0A000086:SSL routines::certificate verify
    // failed", the first line goes to codeName and the second is cut after its last colon, giving
    // "certificate verify failed". Lines of other forms are kept whole.
    std::string reason;
    std::string codeName;
    size_t start = 0;
    while (start <= recorded.size()) {
        const size_t end = std::min(recorded.find('\n', start), recorded.size());
        std::string line = recorded.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        if (line.compare(0, 10, "SSL_ERROR_") == 0 && line.find(' ') == std::string::npos) {
            codeName = line;
            continue;
        }
        if (line.compare(0, 6, "error:") == 0)
            line = line.substr(line.rfind(':') + 1);
        reason += (reason.empty() ? "" : "; ") + line;
    }
    return reason.empty() ? codeName : reason;
}

std::string asciiText(const ASN1_STRING* text)
{
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, text);
    if (length < 0)
        return std::string();
    // Built from the returned length, so a zero byte inside a name does not cut it short. OpenSSL
    // allocated the buffer, so it must be released here.
    std::string converted(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
    OPENSSL_free(utf8);
    return converted;
}

std::string ipAddressText(const ASN1_OCTET_STRING* bytes)
{
    char text[INET6_ADDRSTRLEN];
    const int length = ASN1_STRING_length(bytes);
    // The entry is raw bytes with no family tag, so the length decides: 4 bytes are IPv4, 16 are
    // IPv6, and other lengths give an empty string.
    const int family = length == 4 ? AF_INET : length == 16 ? AF_INET6 : AF_UNSPEC;
    if (family == AF_UNSPEC || inet_ntop(family, ASN1_STRING_get0_data(bytes), text, sizeof text) == nullptr)
        return std::string();
    return text;
}

std::string commonName(X509* certificate)
{
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const int index = subject != nullptr ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
    if (index < 0)
        return std::string();
    return asciiText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
}

} // namespace

cvConnectionFailure cvDescribeConnectFailure(struct soap* soap)
{
    cvConnectionFailure failure;
    // A fault the peer sent may look the same; its words are not the transport's.
    if (soap->error != SOAP_TCP_ERROR && soap->error != SOAP_SSL_ERROR)
        return failure;
    failure.host = soap->host;
    failure.port = soap->port;
    const char* recorded = soap_fault_string(soap);
    failure.reason = readableReason(recorded != nullptr ? recorded : "");
    // errmode is consulted only once a TLS error is ruled out; it is what separates a failed name
    // lookup from a failed connect under SOAP_TCP_ERROR.
    if (soap->error == SOAP_SSL_ERROR)
        failure.stage = cvConnectionFailure::Stage::Handshake;
    else if (soap->errmode == NAME_LOOKUP_ERROR_MODE)
        failure.stage = cvConnectionFailure::Stage::NameLookup;
    else
        failure.stage = cvConnectionFailure::Stage::Connect;
    return failure;
}

std::string cvAddressOf(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
        freeaddrinfo(found);
        return std::string(); // already an address
    }
    // Only now may the resolver be asked: the call limited to numeric text failed, so the host is
    // taken as a name.
    hints.ai_flags = 0;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::string();
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> results(found, freeaddrinfo);
    return numericAddress(found->ai_addr, found->ai_addrlen);
}

std::vector<std::string> cvCertificateNames(X509* certificate)
{
    std::vector<std::string> names;
    if (certificate == nullptr)
        return names;
    // The decoded list is a copy owned here, null when the extension is absent or cannot be
    // decoded; the loop tests for that, and GENERAL_NAMES_free accepts null.
    GENERAL_NAMES* entries =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; entries != nullptr && i < sk_GENERAL_NAME_num(entries); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(entries, i);
        const std::string name = entry->type == GEN_DNS     ? asciiText(entry->d.dNSName)
                                 : entry->type == GEN_IPADD ? ipAddressText(entry->d.iPAddress)
                                                            : std::string();
        if (!name.empty())
            names.push_back(name);
    }
    GENERAL_NAMES_free(entries);
    // Entries of other kinds, such as e-mail, add nothing, so a certificate holding only those
    // falls back to the common name too.
    if (names.empty()) {
        const std::string name = commonName(certificate);
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}
