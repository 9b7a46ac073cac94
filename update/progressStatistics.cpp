// Event counters behind the debug statistics printed after each flash phase.
#include <cstdio>
#include <ctime>

#include "app/Application.h"
#include "update/progressStatistics.h"

void countEvent(EventStatistics& stats, int batchSize, std::time_t now)
{
    std::time_t previous = stats.lastEventTime;
    if (stats.restartPending) {
        stats.eventCount = 0;
        stats.elapsedSeconds = 0;
        stats.maxQueue = 1;
        stats.restartPending = false;
        previous = now;
    } else if (stats.eventCount < 0) {
        stats.eventCount = 0;
    }
    if (stats.maxQueue < batchSize)
        stats.maxQueue = batchSize;
    stats.eventCount += 1;
    stats.elapsedSeconds += static_cast<int>(now - previous);
    stats.lastEventTime = now;
}

int averageEventInterval(const EventStatistics& stats)
{
    // No events counted yet: nothing to average.
    return stats.eventCount > 0 ? stats.elapsedSeconds / stats.eventCount : 0;
}

void cvUpgrade::noteEvent(int batchSize)
{
    countEvent(statistics, batchSize, std::time(nullptr));
}

void cvUpgrade::resetStatistics(bool restartAtNextEvent)
{
    if (restartAtNextEvent) {
        statistics.restartPending = true;
        return;
    }
    statistics.eventCount = 0;
    statistics.elapsedSeconds = 0;
    statistics.maxQueue = 1;
}

void cvUpgrade::printStatistics()
{
    if (!settings.debug)
        return;
    std::printf("  Average time between events: %4d secs.\n", averageEventInterval(statistics));
    std::printf("  Time lapsed for this task  : %4d secs.\n", statistics.elapsedSeconds);
    std::printf("  Total number of events     : %4d\n", statistics.eventCount);
    std::printf("  Maximum queue size         : %4d \n\n", statistics.maxQueue);
    std::fflush(stdout);
}
