/*
 * Makes a CA and a server certificate for one address and keeps them as PEM files for the life of
 * the object. make() builds and signs both in memory before it creates the directory, so a failure
 * up to there leaves nothing on disk. The CA's private key is not written out and is freed when
 * make() returns. The directory's path and descriptor are members because the destructor needs
 * them to remove the files and then the directory.
 */
#include "sim/RunCertificate.h"

#include "sim/OpenSslError.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Under /tmp, whatever the environment says: mkdtemp makes a name nobody else
// can have made first, and the sticky /tmp lets nobody else move it.
constexpr char DIRECTORY_PATTERN[] = "/tmp/cvemu-certs-XXXXXX";
// The L makes the product a long, as X509_gmtime_adj() expects: 7776000 seconds.
constexpr long VALID_SECONDS = 90L * 24 * 3600;
// Validity starts an hour in the past, so a client whose clock runs slightly behind does not find
// the certificate not yet valid.
constexpr long CLOCK_SKEW_SECONDS = 3600;
// With at most 127 bits the serial fits 16 bytes with the top bit clear, so its encoding needs no
// extra leading zero byte.
constexpr int SERIAL_BITS = 127;
// make() picks names by index and the destructor removes the whole list, so the order matters and
// a new file has to be listed here to be cleaned up.
constexpr const char* FILE_NAMES[] = {"ca.pem", "server.pem", "server-key.pem"};

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// Null when the key cannot be made; make() checks for it.
Key newKey()
{
    return Key(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

// An extension whose value is one of this file's own texts, never the command line's.
bool addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context tells OpenSSL where to find derived values: "hash" uses the certificate's public
    // key and "keyid:always" the issuer's key identifier. The public key must therefore be set
    // first, and the CA must already have its identifier.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    // X509_add_ext stores a copy, so the local extension is freed whether or not it was added.
    const bool added = extension != nullptr && X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// Letters, digits, hyphens and dots up to 253 characters pass, such as "emu-1.test"; a wildcard or
// an underscore does not. The cast is needed because isalnum is undefined for negative values.
bool isHostName(const std::string& name)
{
    if (name.empty() || name.size() > 253)
        return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.')
            return false;
    return true;
}

// The subject alternative name of `address`, built as a value rather than
// parsed from text, so no character of the address can add another name.
bool addAddressName(X509* certificate, const std::string& address)
{
    GENERAL_NAME* name = GENERAL_NAME_new();
    if (name == nullptr)
        return false;
    // Null unless the text is an IPv4 or IPv6 address, and only then is it tried as a host name.
    // The kinds are kept apart because TLS clients match an IP address against IP entries, not DNS
    // ones.
    if (ASN1_OCTET_STRING* ip = a2i_IPADDRESS(address.c_str())) {
        // set0 hands `ip` over to `name`, so it must not be freed separately.
        GENERAL_NAME_set0_value(name, GEN_IPADD, ip);
    } else if (ASN1_IA5STRING* dns = isHostName(address) ? ASN1_IA5STRING_new() : nullptr) {
        ASN1_STRING_set(dns, address.data(), static_cast<int>(address.size()));
        GENERAL_NAME_set0_value(name, GEN_DNS, dns);
    } else {
        GENERAL_NAME_free(name);
        return false;
    }
    GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
    // After a successful push the list owns `name`, and freeing the list frees both. After a
    // failed one `name` still has to be freed by itself.
    if (names == nullptr || sk_GENERAL_NAME_push(names, name) <= 0) {
        GENERAL_NAME_free(name);
        GENERAL_NAMES_free(names);
        return false;
    }
    // The list is encoded into the certificate, so it can be freed afterwards whatever the result.
    const bool added = X509_add1_ext_i2d(certificate, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT) == 1;
    GENERAL_NAMES_free(names);
    return added;
}

// A version 3 certificate of `key`, not yet signed: a CA's when `issuer` is null, else a server's.
Certificate newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer)
{
    Certificate certificate(X509_new(), X509_free);
    BIGNUM* serial = BN_new();
    // X.509 counts versions from zero, so 2 means version 3, which extensions require. The chain
    // stops at the first failure, before a null certificate or serial could be used.
    bool made = certificate != nullptr && serial != nullptr && X509_set_version(certificate.get(), 2) == 1 &&
                BN_rand(serial, SERIAL_BITS, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
                BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate.get())) != nullptr &&
                X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -CLOCK_SKEW_SECONDS) != nullptr &&
                X509_gmtime_adj(X509_getm_notAfter(certificate.get()), VALID_SECONDS) != nullptr &&
                X509_set_pubkey(certificate.get(), key) == 1;
    // The certificate holds its own copy of the serial by now.
    BN_free(serial);
    if (!made)
        return Certificate(nullptr, X509_free);
    // This points into the certificate, so adding the entry changes the certificate directly and
    // nothing needs freeing.
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    made = X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName),
                                      -1, -1, 0) == 1 &&
           X509_set_issuer_name(certificate.get(), issuer != nullptr ? X509_get_subject_name(issuer) : subject) == 1;
    // A certificate without an issuer stands as its own, both in its issuer name and in the
    // extension context.
    X509* signer = issuer != nullptr ? issuer : certificate.get();
    if (issuer == nullptr)
        made = made && addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
               addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
               addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    else
        made = made && addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
               addExtension(certificate.get(), signer, NID_key_usage, "critical,digitalSignature") &&
               addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth") &&
               addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash") &&
               addExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (!made)
        return Certificate(nullptr, X509_free);
    return certificate;
}

// Writes one PEM file of the run's directory; a name that exists is an error.
bool writePem(int directory, const char* name, mode_t mode, const std::function<int(FILE*)>& write)
{
    // O_EXCL refuses a name that exists, and the mode applies from creation, so the key file is at
    // no time open to others.
    const int fd = openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (file == nullptr) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    const bool written = write(file) == 1;
    // fclose comes first in the condition, so the file is closed even after a failed write, and an
    // error while flushing counts as a failure too.
    return std::fclose(file) == 0 && written;
}

} // namespace

// Files that were never written are simply missed by unlinkat. rmdir removes only an empty
// directory, so one that holds anything else stays.
RunCertificate::~RunCertificate()
{
    if (fd_.valid())
        for (const char* name : FILE_NAMES)
            unlinkat(fd_.get(), name, 0);
    if (!directory_.empty())
        rmdir(directory_.c_str());
}

int RunCertificate::make(const std::string& address, std::string& error)
{
    Key caKey = newKey();
    Key serverKey = newKey();
    if (caKey == nullptr || serverKey == nullptr) {
        error = std::string("cannot make a key: ") + opensslError();
        return -1;
    }
    const Certificate ca = newCertificate(caKey.get(), "cvemu run CA", nullptr);
    // X509_sign returns the signature's size, so failure is a value of 0 or less rather than
    // anything but 1.
    if (ca == nullptr || X509_sign(ca.get(), caKey.get(), EVP_sha256()) <= 0) {
        error = std::string("cannot make the CA certificate: ") + opensslError();
        return -1;
    }
    const Certificate server = newCertificate(serverKey.get(), "cvemu", ca.get());
    // The address name goes in before signing, because the signature covers the extensions and a
    // later change would invalidate it.
    if (server == nullptr || !addAddressName(server.get(), address) ||
        X509_sign(server.get(), caKey.get(), EVP_sha256()) <= 0) {
        error = "cannot make a certificate for " + address + " (an IP address or a host name)";
        return -1;
    }
    // mkdtemp writes the chosen name into its argument, so it needs a writable copy, terminating
    // zero included.
    char pattern[sizeof DIRECTORY_PATTERN];
    std::memcpy(pattern, DIRECTORY_PATTERN, sizeof pattern);
    if (mkdtemp(pattern) == nullptr) {
        error = std::string("cannot make a directory for the certificates: ") + std::strerror(errno);
        return -1;
    }
    // Stored as soon as the directory exists, so the destructor removes it even if a later step
    // fails.
    directory_ = pattern;
    fd_ = Descriptor(open(pattern, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const int directory = fd_.get();
    // Writing stops at the first failure. The certificates are readable by others, the private key
    // by its owner alone.
    const bool written =
        fd_.valid() && writePem(directory, FILE_NAMES[0], 0644, [&](FILE* f) { return PEM_write_X509(f, ca.get()); }) &&
        writePem(directory, FILE_NAMES[1], 0644, [&](FILE* f) { return PEM_write_X509(f, server.get()); }) &&
        writePem(directory, FILE_NAMES[2], 0600, [&](FILE* f) {
            // Without a cipher or a passphrase the key is written unencrypted, so the server can
            // load it without a prompt.
            return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
        });
    if (!written) {
        error = "cannot write the certificates into " + directory_ + ": " + std::strerror(errno);
        return -1;
    }
    return 0;
}
