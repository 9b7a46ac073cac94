/*
 * Loads CA certificates in two steps: cvReadCaFile brings a bounded regular file into memory, and
 * cvTrustCaCertificates parses that text and adds each certificate to the context's store. Both
 * report failure by returning false with a reason in `problem`. The size limit of the first step
 * also keeps the length within the int that the memory BIO takes.
 */
#include "protocol/CaFile.h"

#include "protocol/Descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// Far above any real bundle of CA certificates.
constexpr off_t MAX_CA_FILE_BYTES = 16 * 1024 * 1024;

} // namespace

// Opened without blocking, and read only when it is a regular file.
bool cvReadCaFile(const std::string& path, std::string& content, std::string& problem)
{
    const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status;
    if (file.get() < 0 || fstat(file.get(), &status) != 0) {
        problem = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        problem = "not a regular file";
        return false;
    }
    if (status.st_size > MAX_CA_FILE_BYTES) {
        problem = "too large for a CA file";
        return false;
    }
    // The size seen by fstat bounds the read: bytes appended later are left out, and a file that
    // has shrunk ends the loop at count 0, after which the string is cut to what was read.
    content.resize(static_cast<size_t>(status.st_size));
    size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t count = read(file.get(), &content[filled], content.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            problem = std::strerror(errno);
            return false;
        }
        if (count == 0)
            break;
        filled += static_cast<size_t>(count);
    }
    content.resize(filled);
    return true;
}

bool cvTrustCaCertificates(SSL_CTX* context, const std::string& content, std::string& problem)
{
    // The BIO reads `content` in place without copying it, so the string must stay unchanged while
    // the BIO lives.
    std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())),
                                                    BIO_free);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    int added = 0;
    while (input != nullptr) {
        // Each call goes on from where the last one stopped and passes over text outside the PEM
        // blocks. The first call that yields no certificate ends the loop; those added before it
        // stay in the store.
        std::unique_ptr<X509, decltype(&X509_free)> certificate(
            PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr), X509_free);
        if (certificate == nullptr)
            break;
        // The store takes its own reference, so the local one is still released on each turn.
        if (X509_STORE_add_cert(store, certificate.get()) == 1)
            ++added;
    }
    // The end of the file is reported as an error by the PEM reader.
    ERR_clear_error();
    if (added == 0)
        problem = "no PEM certificate in it";
    return added > 0;
}
