// The time source and the sleeps of the update procedure. Every wait of the
// procedure goes through one cvClock, so tests can run a whole update, its
// long waits included, in little real time.
#pragma once

#include <ctime>
#include <functional>

#include "commands/Sleep.h"

class cvClock {
public:
    virtual ~cvClock() = default;
    // Seconds since the epoch, as time() gives them.
    virtual std::time_t now() = 0;
    virtual void sleepMilliseconds(int ms) = 0;
    // Sleeps ms in all, telling tick the milliseconds left first; a clock
    // that can afford it tells it again every second (the wall clock does, so
    // that a countdown on the console moves).
    virtual void sleepCountingDown(int ms, const std::function<void(int)>& tick)
    {
        tick(ms);
        sleepMilliseconds(ms);
    }
};

// The wall clock and real sleeps; what the program always uses.
class cvSystemClock : public cvClock {
public:
    std::time_t now() override { return std::time(nullptr); }
    void sleepMilliseconds(int ms) override { ::sleepMilliseconds(ms); }
    void sleepCountingDown(int ms, const std::function<void(int)>& tick) override
    {
        for (int left = ms; left > 0; left -= SECOND_MS) {
            tick(left);
            ::sleepMilliseconds(left < SECOND_MS ? left : SECOND_MS);
        }
    }

private:
    static constexpr int SECOND_MS = 1000;
};

inline cvClock& systemClock()
{
    static cvSystemClock clock;
    return clock;
}
