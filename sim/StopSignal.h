// A flag that ends the emulator's waits early when it stops.
#pragma once

#include "sim/Wakeup.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

class StopSignal {
public:
    // Sleeps `ms` milliseconds; false when stopped before or meanwhile.
    bool sleepFor(int ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return !changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopped_; });
    }

    void stop()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
        wakeup_.ring();
    }

    // Readable once stopped, for threads that wait with poll().
    int fd() const { return wakeup_.fd(); }

    bool stopped() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopped_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    Wakeup wakeup_;
};
