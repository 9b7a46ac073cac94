// Event counters behind the debug statistics printed after each flash phase.
#include <string>
#include <ctime>

#include "app/Application.h"
#include "update/progressStatistics.h"

namespace {

// The number right-aligned in four columns, as "%4d" prints it.
std::string fourWide(int value)
{
    std::string text = std::to_string(value);
    // Pads 7 to three spaces and a 7; a number of four or more characters stays as it is.
    if (text.size() < 4)
        text.insert(0, 4 - text.size(), ' ');
    return text;
}

} // namespace

void countEvent(EventStatistics& stats, int batchSize, std::time_t now)
{
    std::time_t previous = stats.lastEventTime;
    // Carries out a restart requested earlier by resetStatistics. Setting previous to now makes
    // the first interval 0, so the idle time before this event is not counted.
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
    // After a restart, events at 100, 103 and 109 seconds add 0, 3 and 6: nine seconds over three
    // events, an average of 3.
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
    countEvent(statistics, batchSize, clock->now());
}

void cvUpgrade::resetStatistics(bool restartAtNextEvent)
{
    // The deferred form leaves the old figures readable until the next event arrives, when
    // countEvent clears them.
    if (restartAtNextEvent) {
        statistics.restartPending = true;
        return;
    }
    // lastEventTime is kept, so the next event's interval is still measured from the event before
    // this reset.
    statistics.eventCount = 0;
    statistics.elapsedSeconds = 0;
    statistics.maxQueue = 1;
}

void cvUpgrade::printStatistics()
{
    out().debugText("  Average time between events: " + fourWide(averageEventInterval(statistics)) + " secs.\n" +
                    "  Time lapsed for this task  : " + fourWide(statistics.elapsedSeconds) + " secs.\n" +
                    "  Total number of events     : " + fourWide(statistics.eventCount) + "\n" +
                    "  Maximum queue size         : " + fourWide(statistics.maxQueue) + " \n\n");
}
