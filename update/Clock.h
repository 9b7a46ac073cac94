// The time source and the sleeps of the update procedure. Every wait of the
// procedure goes through one cvClock, so tests can run a whole update, its
// long waits included, in little real time.
#pragma once

#include <ctime>

#include "commands/Sleep.h"

class cvClock {
public:
    virtual ~cvClock() = default;
    // Seconds since the epoch, as time() gives them.
    virtual std::time_t now() = 0;
    virtual void sleepMilliseconds(int ms) = 0;
};

// The wall clock and real sleeps; what the program always uses.
class cvSystemClock : public cvClock {
public:
    std::time_t now() override { return std::time(nullptr); }
    void sleepMilliseconds(int ms) override { ::sleepMilliseconds(ms); }
};

inline cvClock& systemClock()
{
    static cvSystemClock clock;
    return clock;
}
