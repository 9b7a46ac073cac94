#include "update/Progress.h"

#include <algorithm>
#include <string>

#include "update/Texts.h"
#include "update/UpdateContext.h"

namespace {
constexpr int BAR_POSITIONS = 25;
} // namespace

std::string progressBar(int value, int divisor)
{
    std::string bar = cvText::PROGRESS_BAR;
    // A payload outside 0..100 would need positions the bar does not have.
    if (divisor <= 0 || value <= 0)
        return bar;
    const int count = std::min(value / divisor, BAR_POSITIONS);
    bar.replace(1, static_cast<std::string::size_type>(count), static_cast<std::string::size_type>(count), '#');
    return bar;
}

// Event counters behind the debug statistics printed after each flash phase.
namespace {

// The number right-aligned in four columns, as "%4d" prints it.
std::string fourWide(int value)
{
    std::string text = std::to_string(value);
    if (text.size() < 4)
        text.insert(0, 4 - text.size(), ' ');
    return text;
}

} // namespace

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

void noteEvent(cvUpdateContext& context, int batchSize)
{
    countEvent(context.statistics, batchSize, context.clock->now());
}

void resetStatistics(EventStatistics& statistics, bool restartAtNextEvent)
{
    if (restartAtNextEvent) {
        statistics.restartPending = true;
        return;
    }
    statistics.eventCount = 0;
    statistics.elapsedSeconds = 0;
    statistics.maxQueue = 1;
}

void printStatistics(const EventStatistics& statistics, cvReporter& out)
{
    out.debugText("  Average time between events: " + fourWide(averageEventInterval(statistics)) + " secs.\n" +
                  "  Time lapsed for this task  : " + fourWide(statistics.elapsedSeconds) + " secs.\n" +
                  "  Total number of events     : " + fourWide(statistics.eventCount) + "\n" +
                  "  Maximum queue size         : " + fourWide(statistics.maxQueue) + " \n\n");
}
