/*
 * Backs the clock interface with the system time and real sleeps, through one object created on
 * first use.
 */
#include "update/Clock.h"

#include "commands/Sleep.h"

namespace {

class SystemClock : public cvClock {
public:
    std::time_t now() override { return std::time(nullptr); }
    void sleepMilliseconds(int ms) override { ::sleepMilliseconds(ms); }
};

} // namespace

cvClock& systemClock()
{
    static SystemClock clock;
    return clock;
}
