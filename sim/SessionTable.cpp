/*
 * Holds the keys of open sessions in a queue under one mutex. A login appends a key through
 * open(), later requests look it up with valid(), and clear() ends all sessions at once.
 */
#include "sim/SessionTable.h"

#include <openssl/rand.h>

#include <algorithm>

namespace {

std::string randomKey()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return std::string();
    static const char digits[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        // High half first: byte 0xA7 becomes "a7".
        key += digits[b >> 4];
        key += digits[b & 0x0F];
    }
    return key;
}

} // namespace

std::string SessionTable::open()
{
    std::string key = randomKey();
    if (key.empty())
        return key;
    std::lock_guard<std::mutex> lock(mutex_);
    // With 256 keys held, the next login ends the oldest session.
    if (keys_.size() >= MAX_SESSIONS)
        keys_.pop_front();
    keys_.push_back(key);
    return key;
}

bool SessionTable::valid(const std::string& key) const
{
    if (key.empty())
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

void SessionTable::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.clear();
}
