/*
 * Holds the shared session behind two mechanisms: a mutex for the values, relaxed atomics for the
 * upload figures. The figures carry no other data with them, so they need no ordering, and a
 * reader may see a new percentage beside an old rate.
 */
#include "commands/SessionState.h"

#include <algorithm>

#include "protocol/ExchangeDeadline.h"

cvSessionState::cvSessionState(const cvSessionValues& initial) : values_(initial) {}

cvSessionValues cvSessionState::snapshot() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return values_;
}

void cvSessionState::update(const std::function<void(cvSessionValues&)>& change)
{
    std::lock_guard<std::mutex> hold(lock_);
    // The callback runs under a non-recursive lock: it must not call snapshot or update on the
    // same object.
    change(values_);
}

void cvSessionState::copyFrom(const cvSessionState& other)
{
    // Taken before this object's lock, so two locks are never held together and opposite copies
    // cannot deadlock.
    const cvSessionValues values = other.snapshot();
    {
        std::lock_guard<std::mutex> hold(lock_);
        values_ = values;
    }
    setUploadFigures(other.uploadPercentage(), other.uploadBytesPerSecond());
}

void cvSessionState::setUploadFigures(int32_t percentage, int32_t bytesPerSecond)
{
    uploadPercentage_.store(percentage, std::memory_order_relaxed);
    uploadBytesPerSecond_.store(bytesPerSecond, std::memory_order_relaxed);
}

void cvSessionState::setUploadPercentage(int32_t percentage)
{
    uploadPercentage_.store(percentage, std::memory_order_relaxed);
}

int32_t cvSessionState::uploadPercentage() const
{
    return uploadPercentage_.load(std::memory_order_relaxed);
}

int32_t cvSessionState::uploadBytesPerSecond() const
{
    return uploadBytesPerSecond_.load(std::memory_order_relaxed);
}

void cvSessionState::setUploadLastAccepted(int64_t monotonicMicroseconds)
{
    uploadLastAccepted_.store(monotonicMicroseconds, std::memory_order_relaxed);
}

int32_t cvSessionState::uploadStalledSeconds() const
{
    const int64_t lastAccepted = uploadLastAccepted_.load(std::memory_order_relaxed);
    if (lastAccepted == 0)
        return 0;
    // Whole seconds, rounded down: a gap of 2,500,000 microseconds gives 2. The clamp below turns
    // a negative gap into 0.
    const int64_t seconds = (cvMonotonicMicroseconds() - lastAccepted) / 1000000;
    return static_cast<int32_t>(std::clamp<int64_t>(seconds, 0, INT32_MAX));
}
