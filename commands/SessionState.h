// The state that the commands of one client share: the session key, the
// target, the time-out, the subscription, the upload figures and the outcome
// of the last command.
//
// Workers write their outcome through update() while the client's thread may
// read through snapshot(); the lock makes concurrent commands of different
// codes safe. The upload figures are single atomic words, read by the client
// while the upload worker writes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "protocol/ConnectionFailure.h"
#include "protocol/TlsOptions.h"

struct cvSessionValues {
    std::string sessionKey;
    int timeout = 900;
    bool subscribed = false;
    int subscriptionId = 0;
    std::string address;
    int bay = 1;
    int port = 443;
    std::string errorText;
    int status = 0;
    // What the transport knew of the failure behind status 1013 or 1017.
    cvConnectionFailure connectionFailure;
    cvTlsOptions tls;
};

class cvSessionState {
public:
    cvSessionState() = default;
    explicit cvSessionState(const cvSessionValues& initial);
    cvSessionState(const cvSessionState&) = delete;
    cvSessionState& operator=(const cvSessionState&) = delete;

    cvSessionValues snapshot() const;
    void update(const std::function<void(cvSessionValues&)>& change);
    // Copies everything, the upload figures included.
    void copyFrom(const cvSessionState& other);

    void setUploadFigures(int32_t percentage, int32_t bytesPerSecond);
    void setUploadPercentage(int32_t percentage);
    int32_t uploadPercentage() const;
    int32_t uploadBytesPerSecond() const;
    // When the transport last accepted bytes of the image being sent
    // (cvMonotonicMicroseconds); 0 while no image is being sent.
    void setUploadLastAccepted(int64_t monotonicMicroseconds);
    // Whole seconds since then; 0 while no image is being sent.
    int32_t uploadStalledSeconds() const;

private:
    mutable std::mutex lock_;
    cvSessionValues values_;
    std::atomic<int32_t> uploadPercentage_{0};
    std::atomic<int32_t> uploadBytesPerSecond_{0};
    std::atomic<int64_t> uploadLastAccepted_{0};
};
