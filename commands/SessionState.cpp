#include "commands/SessionState.h"

cvSessionState::cvSessionState(const cvSessionValues& initial) : values_(initial) {}

cvSessionValues cvSessionState::snapshot() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return values_;
}

void cvSessionState::update(const std::function<void(cvSessionValues&)>& change)
{
    std::lock_guard<std::mutex> hold(lock_);
    change(values_);
}

void cvSessionState::copyFrom(const cvSessionState& other)
{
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
