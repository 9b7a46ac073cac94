/*
 * Makes, checks and splits public-key pins. A pin is computed by encoding the certificate's key as
 * DER, hashing it and writing the digest as base64 behind the prefix. Checking runs the other way
 * and then encodes again, so pins can be compared as plain text.
 */
#include "protocol/PublicKeyPin.h"

#include <openssl/evp.h>

namespace {

const std::string PIN_PREFIX = "sha256//";
constexpr int DIGEST_BYTES = 32;

std::string base64(const unsigned char* data, int size)
{
    // For 32 bytes this reserves 4 * 11 + 1 = 45 characters, and the resize below keeps 44.
    std::string text(4 * ((static_cast<size_t>(size) + 2) / 3) + 1, '\0'); // the encoder adds a NUL
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), data, size);
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

} // namespace

bool cvIsPin(const std::string& text)
{
    if (text.compare(0, PIN_PREFIX.size(), PIN_PREFIX) != 0)
        return false;
    const std::string encoded = text.substr(PIN_PREFIX.size());
    if (encoded.size() != 4 * ((DIGEST_BYTES + 2) / 3))
        return false;
    // The decoder counts padding as zero bytes: 44 characters give 33, of which the last is not
    // part of the digest.
    std::vector<unsigned char> bytes(encoded.size() / 4 * 3);
    if (EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(encoded.data()),
                        static_cast<int>(encoded.size())) != static_cast<int>(bytes.size()))
        return false;
    // The decoder is lenient (whitespace, padding, stray bits): only the
    // canonical encoding of exactly 32 bytes encodes back to the same text.
    return base64(bytes.data(), DIGEST_BYTES) == encoded;
}

bool cvParsePins(const std::string& text, std::vector<std::string>& pins)
{
    // Collected apart, so a bad part leaves the caller's pins untouched. A trailing ';' yields an
    // empty last part, which fails.
    std::vector<std::string> parsed;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(';', start);
        parsed.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!cvIsPin(parsed.back()))
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    pins = std::move(parsed);
    return true;
}

std::string cvPublicKeyPin(X509* certificate)
{
    X509_PUBKEY* key = certificate != nullptr ? X509_get_X509_PUBKEY(certificate) : nullptr;
    // With a null target this call only measures. The second one writes and advances the cursor,
    // hence a copy of the buffer's start.
    const int size = key != nullptr ? i2d_X509_PUBKEY(key, nullptr) : -1;
    if (size <= 0)
        return std::string();
    std::vector<unsigned char> der(static_cast<size_t>(size));
    unsigned char* cursor = der.data();
    std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
    unsigned int digestSize = 0;
    if (i2d_X509_PUBKEY(key, &cursor) != size ||
        EVP_Digest(der.data(), der.size(), digest.data(), &digestSize, EVP_sha256(), nullptr) != 1)
        return std::string();
    return PIN_PREFIX + base64(digest.data(), static_cast<int>(digestSize));
}
