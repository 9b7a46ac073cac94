#include "protocol/Tls.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include <arpa/inet.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "protocol/CaFile.h"
#include "protocol/ConnectionFailure.h"
#include "protocol/HandshakeClock.h"
#include "protocol/PublicKeyPin.h"
#include "protocol/SharedTlsContexts.h"
#include "protocol/TlsNotes.h"
#include "stdsoap2.h"

namespace {

void recordFailure(X509_STORE_CTX* store, const std::string& reason)
{
    const SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    cvTlsNotes* notes = cvTlsNotesOf(ssl);
    if (notes == nullptr || !notes->failure.empty())
        return;
    notes->failure = reason;
    X509* certificate = X509_STORE_CTX_get0_cert(store);
    notes->certificateNames = cvCertificateNames(certificate);
    notes->certificatePin = cvPublicKeyPin(certificate);
}

int rememberFailure(int ok, X509_STORE_CTX* store)
{
    if (!ok)
        recordFailure(store, X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)));
    return ok;
}

bool isIpAddress(const std::string& address)
{
    unsigned char buffer[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, address.c_str(), buffer) == 1 || inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

// An IPv6 literal's zone ("fe80::1%eth0") names the local interface, not the
// controller: its certificate carries the address alone.
std::string withoutZone(const std::string& address)
{
    const size_t zone = address.find('%');
    return zone != std::string::npos && isIpAddress(address.substr(0, zone)) ? address.substr(0, zone) : address;
}

// The name check is OpenSSL's, as part of chain verification: the runtime's
// own host check does not look at IP address entries of subjectAltName.
int expectName(SSL_CTX* context, const std::string& target)
{
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
    const std::string address = withoutZone(target);
    if (isIpAddress(address))
        return X509_VERIFY_PARAM_set1_ip_asc(param, address.c_str());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return X509_VERIFY_PARAM_set1_host(param, address.c_str(), address.size());
}

int failSetup(struct soap* soap, const char* reason)
{
    return soap_set_receiver_error(soap, "TLS set-up failed", reason, SOAP_SSL_ERROR);
}

// TLS 1.2 or later. For TLS 1.2 only ephemeral elliptic-curve key exchange
// with AEAD ciphers: a recorded session must stay secret even if the
// controller's key is later disclosed, whatever the system's OpenSSL
// configuration allows. TLS 1.3 suites all have both properties.
const char* const TLS12_CIPHERS = "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                  "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
                                  "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256";

bool restrictProtocols(SSL_CTX* context)
{
    return SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
           SSL_CTX_set_cipher_list(context, TLS12_CIPHERS) == 1;
}

int refuseCaFile(struct soap* soap, const std::string& path, const std::string& problem)
{
    cvTlsNotesOf(soap)->caFileProblem = path + ": " + problem;
    return failSetup(soap, "cannot use the CA file");
}

// The pins a context's handshakes must match, kept with the OpenSSL context.
struct PinCheck {
    std::vector<std::string> pins;
    bool chain = true; // the chain and the name are verified first
};

int pinCheckIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(
        0, nullptr, nullptr, nullptr,
        [](void*, void* check, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<PinCheck*>(check); });
    return index;
}

// Stands in for OpenSSL's certificate check on every handshake of a pinned
// context, resumed sessions aside (the client offers no tickets). The
// failure recorded for a key that matches no pin is the key's own pin.
int checkCertificate(X509_STORE_CTX* store, void* argument)
{
    const auto* check = static_cast<const PinCheck*>(argument);
    if (check->chain && X509_verify_cert(store) != 1)
        return 0;
    const std::string presented = cvPublicKeyPin(X509_STORE_CTX_get0_cert(store));
    if (!presented.empty() && std::find(check->pins.begin(), check->pins.end(), presented) != check->pins.end())
        return 1;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    recordFailure(store, presented.empty() ? "unreadable public key" : presented);
    return 0;
}

// With -insecure the pin alone decides, so the handshake must still fail
// when the certificate check does.
int requirePins(struct soap* soap, SSL_CTX* context, const cvTlsOptions& options)
{
    auto created = std::make_unique<PinCheck>();
    if (!SSL_CTX_set_ex_data(context, pinCheckIndex(), created.get()))
        return failSetup(soap, "cannot keep the public key pins");
    PinCheck* check = created.release();
    if (!cvParsePins(options.pinnedPublicKeys, check->pins))
        return failSetup(soap, "malformed public key pin");
    check->chain = !options.insecure;
    if (options.insecure)
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, checkCertificate, check);
    return SOAP_OK;
}

// Everything a shared context is built from: requests that agree on it can
// use the same one. The CA file counts by its content, which may change
// between requests (as when it is replaced while the controllers reboot).
std::string sharingKey(const cvTlsOptions& options, const std::string& address, const std::string& caCertificates)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (!options.caFile.empty() &&
        EVP_Q_digest(nullptr, "SHA256", nullptr, caCertificates.data(), caCertificates.size(), digest, &length) != 1)
        return std::string(); // not shared
    std::string key = address + '\n' + (options.insecure ? "insecure" : "verified") + '\n' + options.pinnedPublicKeys +
                      '\n' + options.caFile + '\n';
    key.append(reinterpret_cast<const char*>(digest), length);
    return key;
}

// Sets up a new TLS context in the runtime's context, trusting
// `caCertificates` (the CA file's content) when the options name a CA file.
int buildContext(struct soap* soap, const cvTlsOptions& options, const std::string& address,
                 const std::string& caCertificates, unsigned short flags)
{
    // The runtime installs it as the context's verify callback.
    if (!options.insecure)
        soap->fsslverify = rememberFailure;
    if (soap_ssl_client_context(soap, flags, nullptr, nullptr, nullptr, nullptr, nullptr) != SOAP_OK)
        return soap->error;
    SSL_CTX* context = soap->ctx;
    if (context == nullptr)
        return failSetup(soap, "no TLS context");
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    if (!restrictProtocols(context))
        return failSetup(soap, "cannot restrict the TLS versions and ciphers");
    cvBoundHandshakes(context);
    if (!options.pinnedPublicKeys.empty() && requirePins(soap, context, options) != SOAP_OK)
        return soap->error;
    if (options.insecure)
        return SOAP_OK;
    const bool caFile = !options.caFile.empty();
    std::string caFileProblem;
    if (caFile && !cvTrustCaCertificates(context, caCertificates, caFileProblem))
        return refuseCaFile(soap, options.caFile, caFileProblem);
    // A given CA file may hold the controller's own certificate rather than
    // the CA that signed it.
    if (caFile)
        X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(context), X509_V_FLAG_PARTIAL_CHAIN);
    if (expectName(context, address) != 1)
        return failSetup(soap, "cannot set the expected certificate name");
    return SOAP_OK;
}

} // namespace

int cvSetupClientTls(struct soap* soap, const cvTlsOptions& options, const std::string& address)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { soap_ssl_init(); });

    // A context set up before may be shared: it is let go, never changed.
    if (soap->ssl != nullptr) {
        SSL_free(soap->ssl);
        soap->ssl = nullptr;
    }
    if (soap->ctx != nullptr) {
        SSL_CTX_free(soap->ctx);
        soap->ctx = nullptr;
    }
    if (!cvAttachTlsNotes(soap))
        return failSetup(soap, "cannot keep the TLS verification result");
    cvTlsNotes& notes = *cvTlsNotesOf(soap);
    notes.failure.clear();
    notes.certificateNames.clear();
    notes.certificatePin.clear();
    notes.caFileProblem.clear();

    std::string caCertificates;
    std::string caFileProblem;
    if (!options.insecure && !options.caFile.empty() && !cvReadCaFile(options.caFile, caCertificates, caFileProblem))
        return refuseCaFile(soap, options.caFile, caFileProblem);

    unsigned short flags = SOAP_TLSv1_2 | SOAP_TLSv1_3;
    if (!options.insecure) {
        flags |= SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION | SOAP_SSL_SKIP_HOST_CHECK;
        if (!options.caFile.empty())
            flags |= SOAP_SSL_NO_DEFAULT_CA_PATH;
    }
    const std::string key = sharingKey(options, address, caCertificates);
    soap->ctx = key.empty() ? nullptr : cvFindSharedTlsContext(key);
    if (soap->ctx != nullptr) {
        soap->ssl_flags = SOAP_SSL_CLIENT | flags;
        return SOAP_OK;
    }
    const int status = buildContext(soap, options, address, caCertificates, flags);
    if (status == SOAP_OK && !key.empty())
        cvShareTlsContext(key, soap->ctx);
    return status;
}

std::string cvTlsVerificationFailure(const struct soap* soap)
{
    const cvTlsNotes* notes = cvTlsNotesOf(soap);
    return notes != nullptr ? notes->failure : std::string();
}

std::string cvTlsCaFileProblem(const struct soap* soap)
{
    const cvTlsNotes* notes = cvTlsNotesOf(soap);
    return notes != nullptr ? notes->caFileProblem : std::string();
}

void cvTlsRejectedCertificate(const struct soap* soap, cvConnectionFailure& failure)
{
    const cvTlsNotes* notes = cvTlsNotesOf(soap);
    if (notes == nullptr)
        return;
    failure.stage = cvConnectionFailure::Stage::Certificate;
    failure.host = soap->host;
    failure.port = soap->port;
    failure.certificateNames = notes->certificateNames;
    failure.certificatePin = notes->certificatePin;
}
