#include "commands/Sleep.h"

#include <ctime>

void sleepMilliseconds(int ms)
{
    // A negative value would give a negative tv_nsec, which nanosleep rejects.
    if (ms <= 0)
        return;
    struct timespec pause;
    pause.tv_sec = ms / 1000;
    // 2500 ms becomes 2 s and 500,000,000 ns.
    pause.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    nanosleep(&pause, nullptr);
}
