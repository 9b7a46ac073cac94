// A clock for whole-run tests: time runs `speedup` times faster than real
// time, so an update's long waits pass in a fraction of a second while the
// emulator keeps its own (short) real timings; every sleep is recorded.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

#include "update/Clock.h"

class FastClock : public cvClock {
public:
    explicit FastClock(int speedup = 50) : speedup_(speedup), start_(std::time(nullptr)) {}

    std::time_t now() override { return start_ + static_cast<std::time_t>(elapsedMs_ / 1000); }

    void sleepMilliseconds(int ms) override
    {
        elapsedMs_ += ms;
        sleeps_.push_back(ms);
        if (onSleep)
            onSleep(ms);
        const long long fast = ms * 1000LL / speedup_;
        const long long floor = ms == floorSleepMs_ ? floorRealMs_ * 1000LL : 0;
        std::this_thread::sleep_for(std::chrono::microseconds(std::max(fast, floor)));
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
    int sleepCount() const { return static_cast<int>(sleeps_.size()); }
    int sleepsOf(int ms) const
    {
        int count = 0;
        for (const int slept : sleeps_)
            count += slept == ms ? 1 : 0;
        return count;
    }

private:
    int speedup_;
    int floorSleepMs_ = -1;
    int floorRealMs_ = 0;
    std::time_t start_;
    long long elapsedMs_ = 0;
    std::vector<int> sleeps_;
};
