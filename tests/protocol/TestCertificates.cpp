/*
 * Builds X.509 certificates in memory with OpenSSL and writes them out as PEM. makeIdentity
 * creates a P-256 key, fills in the certificate, adds extensions through addExtension and signs
 * last, with the issuer's key or its own. Failures in adding an extension, signing or opening the
 * output file are thrown as runtime_error.
 */
#include "protocol/TestCertificates.h"

#include <cstdio>
#include <stdexcept>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace {

// The value uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context supplies
// the certificates that values like "hash" are computed from.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr)
        throw std::runtime_error("bad certificate extension " + value);
    // X509_add_ext stores a copy, so the extension is still ours to free; -1 appends it.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

} // namespace

TestIdentity makeIdentity(const CertificateRequest& request, const TestIdentity* issuer)
{
    TestIdentity identity;
    identity.key.reset(EVP_EC_gen("P-256"));
    identity.certificate.reset(X509_new());
    X509* certificate = identity.certificate.get();
    // Shared by all calls, so certificates of one issuer get different serial numbers.
    static long serial = 1;
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    X509_gmtime_adj(X509_getm_notBefore(certificate), request.validFromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(certificate), request.validToSeconds);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(request.commonName.c_str()), -1, -1, 0);
    // When self-signed, the certificate is its own issuer, so its subject must be filled in before
    // it is copied as issuer name.
    X509* issuerCertificate = issuer != nullptr ? issuer->certificate.get() : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(issuerCertificate));
    // Must precede the extensions: the subject key identifier is a hash of this key.
    X509_set_pubkey(certificate, identity.key.get());
    addExtension(certificate, issuerCertificate, NID_basic_constraints, request.isCa ? "critical,CA:TRUE" : "CA:FALSE");
    addExtension(certificate, issuerCertificate, NID_subject_key_identifier, "hash");
    if (request.isCa)
        addExtension(certificate, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    std::string altNames;
    for (const std::string& altName : request.subjectAltNames)
        altNames += (altNames.empty() ? "" : ",") + altName;
    if (!altNames.empty())
        addExtension(certificate, issuerCertificate, NID_subject_alt_name, altNames);
    // The signature covers everything set above, so nothing may change afterwards.
    EVP_PKEY* signingKey = issuer != nullptr ? issuer->key.get() : identity.key.get();
    if (X509_sign(certificate, signingKey, EVP_sha256()) == 0)
        throw std::runtime_error("cannot sign the test certificate");
    return identity;
}

// An existing file is overwritten. The private key is not written.
std::string writeCertificatePem(const TestIdentity& identity, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path);
    PEM_write_X509(file, identity.certificate.get());
    std::fclose(file);
    return path;
}
