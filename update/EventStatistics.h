// Counters behind the debug statistics printed after each flash phase.
#pragma once

#include <ctime>

struct EventStatistics {
    bool restartPending = true;
    std::time_t lastEventTime = 0;
    int eventCount = 0;
    int elapsedSeconds = 0;
    int maxQueue = 0;
};
