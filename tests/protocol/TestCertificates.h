// Certificates made in memory for TLS tests: a test CA and server
// certificates signed by it (or self-signed), written as PEM files on demand.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertificatePointer = std::unique_ptr<X509, CertificateDeleter>;

struct TestIdentity {
    KeyPointer key;
    CertificatePointer certificate;
};

struct CertificateRequest {
    std::string commonName;
    std::vector<std::string> subjectAltNames; // OpenSSL form: "IP:127.0.0.11", "DNS:localhost"
    bool isCa = false;
    long validFromSeconds = -3600; // relative to now
    long validToSeconds = 86400;
};

// Signed by `issuer`, or self-signed when issuer is null.
TestIdentity makeIdentity(const CertificateRequest& request, const TestIdentity* issuer);

// Writes the certificate as a PEM file and returns its path.
std::string writeCertificatePem(const TestIdentity& identity, const std::string& path);
