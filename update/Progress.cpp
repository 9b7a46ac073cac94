// The single console progress line, redrawn in place by a carriage return.
#include "update/Progress.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <ctime>

#include "app/Texts.h"
#include "app/Application.h"

namespace {
constexpr int BAR_POSITIONS = 25;
// Keeps the stall note as wide as the rate it stands in for, so that either overwrites the other.
constexpr int MAX_STALL_SHOWN = 9999;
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

void cvUpgrade::drawProgress(const std::string& label, int value, int divisor, ProgressTrailer trailer)
{
    std::printf("\r%s%s%4d%s", label.c_str(), progressBar(value, divisor).c_str(), value, "%");
    std::fflush(stdout);
    if (trailer.kind == ProgressTrailer::Rate && trailer.value >= 0)
        std::printf(" %5d KB/sec", trailer.value);
    else if (trailer.kind == ProgressTrailer::Stalled)
        std::printf(" stall %4ds", std::min(trailer.value, MAX_STALL_SHOWN));
    else if (trailer.kind == ProgressTrailer::QueueSize && trailer.value > 0 && settings.debug)
        std::printf("     Queue size: [%3d]", trailer.value);
    std::fflush(stdout);
}

void cvUpgrade::endProgressLine()
{
    out().endProgress();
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

void cvUpgrade::noteEvent(int batchSize)
{
    countEvent(statistics, batchSize, clock->now());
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
    out().debugText("  Average time between events: " + fourWide(averageEventInterval(statistics)) + " secs.\n" +
                    "  Time lapsed for this task  : " + fourWide(statistics.elapsedSeconds) + " secs.\n" +
                    "  Total number of events     : " + fourWide(statistics.eventCount) + "\n" +
                    "  Maximum queue size         : " + fourWide(statistics.maxQueue) + " \n\n");
}
