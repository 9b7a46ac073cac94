// Session keys handed out by "userLogIn", valid until the Active reboots.
#pragma once

#include <deque>
#include <mutex>
#include <string>

class SessionTable {
public:
    static constexpr size_t MAX_SESSIONS = 256;

    // A fresh random key (32 hex digits), now valid; empty when no random
    // bytes could be had.
    std::string open();
    bool valid(const std::string& key) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<std::string> keys_; // oldest first
};
