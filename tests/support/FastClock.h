// A clock for whole-run tests: time runs `speedup` times faster than real
// time, so an update's long waits pass in a fraction of a second while the
// emulator keeps its own (short) real timings; every sleep is recorded.
//
// Its time moves only with the sleeps, so a loop that polls without sleeping
// would pass any bound set on it: the clock notes the processor time each
// thread spends between two of its sleeps, and more than POLLING_LIMIT_MS
// there marks the run as one that polled without sleeping (spun()); a test
// that owns the clock then fails.
#pragma once

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "update/Clock.h"

class FastClock : public cvClock {
public:
    explicit FastClock(int speedup = 50) : speedup_(speedup), start_(std::time(nullptr)) {}

    ~FastClock() override { EXPECT_FALSE(spun()) << "a loop polled without sleeping"; }

    std::time_t now() override { return start_ + static_cast<std::time_t>(elapsedMs_ / 1000); }

    void sleepMilliseconds(int ms) override
    {
        noteProcessorTime();
        elapsedMs_ += ms;
        {
            std::lock_guard<std::mutex> lock(sleepsMutex_);
            sleeps_.push_back(ms);
        }
        if (onSleep)
            onSleep(ms);
        const long long fast = ms * 1000LL / speedup_;
        const long long floor = ms == floorSleepMs_ ? floorRealMs_ * 1000LL : 0;
        std::this_thread::sleep_for(std::chrono::microseconds(std::max(fast, floor)));
        noteProcessorTime(true);
    }

    // Sleeps of `ms` last at least `realMs` real milliseconds: a wait that must outlast what the
    // emulator does in real time, such as the wait after a flash and the reboot it waits for.
    void lastsAtLeast(int ms, int realMs)
    {
        floorSleepMs_ = ms;
        floorRealMs_ = realMs;
    }

    // Called before each sleep with its length, on the sleeping thread.
    std::function<void(int)> onSleep;

    long long elapsedMs() const { return elapsedMs_; }
    int sleepCount() const
    {
        std::lock_guard<std::mutex> lock(sleepsMutex_);
        return static_cast<int>(sleeps_.size());
    }
    int sleepsOf(int ms) const
    {
        std::lock_guard<std::mutex> lock(sleepsMutex_);
        int count = 0;
        for (const int slept : sleeps_)
            count += slept == ms ? 1 : 0;
        return count;
    }
    // Whether a thread spent more than POLLING_LIMIT_MS of processor time between two of its sleeps.
    bool spun() const { return spun_; }

    // Far above what the procedure computes between two waits, sanitizers included.
    static constexpr long long POLLING_LIMIT_MS = 1000;

private:
    static long long threadProcessorMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }

    // At the start of a sleep, checks the time since the thread's last one
    // ended; `waking`: the sleep has ended, and the next stretch starts.
    void noteProcessorTime(bool waking = false)
    {
        // One stretch a thread; a clock a test at a time.
        thread_local const FastClock* owner = nullptr;
        thread_local long long awakeSince = 0;
        const long long cpu = threadProcessorMs();
        if (waking) {
            owner = this;
            awakeSince = cpu;
        } else if (owner == this && cpu - awakeSince > POLLING_LIMIT_MS) {
            spun_ = true;
        }
    }

    int speedup_;
    int floorSleepMs_ = -1;
    int floorRealMs_ = 0;
    std::time_t start_;
    std::atomic<long long> elapsedMs_{0};
    mutable std::mutex sleepsMutex_;
    std::vector<int> sleeps_;
    std::atomic<bool> spun_{false};
};
