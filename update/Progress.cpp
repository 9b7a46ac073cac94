/*
 * Builds the text of progress and wait lines and keeps the event counters behind the debug
 * statistics. progressLine fits a bar from progressBar to the terminal width. noteEvent feeds the
 * context's clock time to countEvent, and printStatistics formats what has gathered since the last
 * reset.
 */
#include "update/Progress.h"

#include <algorithm>
#include <string>

#include "update/Texts.h"
#include "update/UpdateContext.h"

std::string progressBar(int value, int divisor, int positions)
{
    positions = std::clamp(positions, 0, BAR_POSITIONS);
    std::string bar = positions == BAR_POSITIONS ? std::string(cvText::PROGRESS_BAR)
                                                 : "[" + std::string(static_cast<std::size_t>(positions), ' ') + "]";
    // A payload outside 0..100 would need positions the bar does not have.
    if (divisor <= 0 || value <= 0)
        return bar;
    // Scaled in integers: 40 with divisor 4 is 10 of 25 positions, or 10 * 10 / 25 = 4 in a bar of
    // 10. The cap makes 120 fill the bar like 100.
    const int count = std::min(value / divisor, BAR_POSITIONS) * positions / BAR_POSITIONS;
    // Starts at 1 to keep the opening bracket.
    bar.replace(1, static_cast<std::string::size_type>(count), static_cast<std::string::size_type>(count), '#');
    return bar;
}

namespace {
// Below this many positions a bar shows too little to keep.
constexpr int MIN_BAR_POSITIONS = 5;
} // namespace

std::string progressLine(const std::string& label, int value, int divisor, const std::string& trailer, int columns)
{
    const std::string percent = rightAligned(value, 4) + "%";
    const int room = columns - 1;
    // Tries with the trailer, then without. For a 20-character label, 5 for the percentage and a
    // 15-character trailer, 60 columns leave 59 - 40 - 2 = 17 positions; 45 leave 2, so the
    // trailer goes and 17 fit again. The 2 stands for the brackets.
    for (const std::string& tail : {trailer, std::string()}) {
        const int positions = room - static_cast<int>(label.size() + percent.size() + tail.size()) - 2;
        if (positions >= MIN_BAR_POSITIONS)
            return label + progressBar(value, divisor, positions) + percent + tail;
    }
    // The label is cut first, so that the percentage survives as long as it fits.
    const int labelRoom = std::max(room - static_cast<int>(percent.size()), 0);
    return fitToColumns(label.substr(0, static_cast<std::size_t>(labelRoom)) + percent, columns);
}

std::string waitText(const std::string& what, long leftMs, const char* after)
{
    // 1500 ms give 2 and 1 ms gives 1; 0 and negative values give 0.
    return what + std::to_string((std::max(leftMs, 0L) + 999) / 1000) + after;
}

std::string rightAligned(int value, std::size_t width)
{
    std::string text = std::to_string(value);
    // A longer number is kept whole, not cut.
    if (text.size() < width)
        text.insert(0, width - text.size(), ' ');
    return text;
}

std::string fitToColumns(const std::string& text, int columns)
{
    // At least one character is kept, even for a width of 0.
    const std::size_t room = static_cast<std::size_t>(std::max(columns - 1, 1));
    return text.size() <= room ? text : text.substr(0, room);
}

// Event counters behind the debug statistics printed after each flash phase.
void countEvent(EventStatistics& stats, int batchSize, std::time_t now)
{
    std::time_t previous = stats.lastEventTime;
    if (stats.restartPending) {
        stats.eventCount = 0;
        stats.elapsedSeconds = 0;
        stats.maxQueue = 1;
        stats.restartPending = false;
        // The first event after a restart adds no time: events at 100, 103 and 109 give 0 + 3 + 6
        // = 9 seconds, an average of 3.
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
    // The old figures stay readable until countEvent clears them. The immediate reset keeps
    // lastEventTime, so the next interval starts at the last event.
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
    out.debugText("  Average time between events: " + rightAligned(averageEventInterval(statistics), 4) + " secs.\n" +
                  "  Time lapsed for this task  : " + rightAligned(statistics.elapsedSeconds, 4) + " secs.\n" +
                  "  Total number of events     : " + rightAligned(statistics.eventCount, 4) + "\n" +
                  "  Maximum queue size         : " + rightAligned(statistics.maxQueue, 4) + " \n\n");
}
