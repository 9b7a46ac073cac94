// The progress line and the debug event statistics.
#include <gtest/gtest.h>
#include <string>

#include "app/Application.h"
#include "support/ExpectedTexts.h"
#include "update/Progress.h"

namespace {

// The filled part is value / divisor in whole numbers, held between 0 and the 25 positions of the
// bar: 50 / 4 gives 12, while 250 / 4 gives 62 and is cut to 25.
struct BarCase {
    int value;
    // Zero is allowed and gives an empty bar.
    int divisor;
    const char* bar;
};

class ProgressBarTest : public ::testing::TestWithParam<BarCase> {};

TEST_P(ProgressBarTest, FillsOnePositionPerDivisorAndStaysInsideTheBar)
{
    const BarCase& c = GetParam();
    EXPECT_EQ(progressBar(c.value, c.divisor), c.bar);
}

// The cases cover both sides of a step (3 and 4), of the full bar (100 and 101), and both ends of
// the int range. The smallest int is written as a subtraction because 2147483648 does not fit an
// int.
INSTANTIATE_TEST_SUITE_P(
    Values, ProgressBarTest,
    ::testing::Values(BarCase{3, 4, "[                         ]"}, BarCase{4, 4, "[#                        ]"},
                      BarCase{50, 4, "[############             ]"}, BarCase{100, 4, "[#########################]"},
                      BarCase{101, 4, "[#########################]"}, BarCase{250, 4, "[#########################]"},
                      BarCase{2147483647, 1, "[#########################]"},
                      BarCase{-4, 4, "[                         ]"},
                      BarCase{-2147483647 - 1, 4, "[                         ]"},
                      BarCase{40, 0, "[                         ]"}));

// A new EventStatistics has a restart pending, so the values planted here are discarded by the
// first event, which also sets the start time to 1000. The second event brings the elapsed time to
// 5.
TEST(EventStatistics, RestartCountsFromTheNextEvent)
{
    EventStatistics stats;
    stats.eventCount = 9;
    stats.elapsedSeconds = 40;
    stats.maxQueue = 7;
    countEvent(stats, 1, 1000);
    countEvent(stats, 3, 1005);
    EXPECT_EQ(stats.eventCount, 2);
    EXPECT_EQ(stats.elapsedSeconds, 5);
    EXPECT_EQ(stats.maxQueue, 3);
    EXPECT_EQ(stats.lastEventTime, 1005);
    EXPECT_FALSE(stats.restartPending);
    // Elapsed seconds divided by the number of events, in whole numbers: 5 / 2 gives 2.
    EXPECT_EQ(averageEventInterval(stats), 2);
}

TEST(EventStatistics, KeepsCountingAcrossBatchesWithoutRestart)
{
    EventStatistics stats;
    countEvent(stats, 2, 100);
    stats.eventCount = -3; // a damaged count starts again from zero
    countEvent(stats, 1, 107);
    // The count goes from -3 to zero and then takes this event. Only the count is repaired: the
    // elapsed time still runs from 100 to 107, and the longest queue is still the 2 of the first
    // event.
    EXPECT_EQ(stats.eventCount, 1);
    EXPECT_EQ(stats.elapsedSeconds, 7);
    EXPECT_EQ(stats.maxQueue, 2);
}

TEST(EventStatistics, ResetNowClearsAtOnceAndRestartWaitsForTheNextEvent)
{
    cvUpgrade app;
    countEvent(app.context().statistics, 4, 50);
    countEvent(app.context().statistics, 1, 60);

    // With true, only the restart flag is set, and the figures are cleared when the next event is
    // counted. With false, they are cleared at once.
    app.resetStatistics(true);
    EXPECT_TRUE(app.context().statistics.restartPending);
    EXPECT_EQ(app.context().statistics.eventCount, 2); // the previous phase stays visible

    app.resetStatistics(false);
    EXPECT_EQ(app.context().statistics.eventCount, 0);
    EXPECT_EQ(app.context().statistics.elapsedSeconds, 0);
    // An empty statistic has a longest queue of 1, not 0, which is also what the printed block
    // shows without events.
    EXPECT_EQ(app.context().statistics.maxQueue, 1);
}

TEST(EventStatistics, PrintsTheBlockInDebugModeOnly)
{
    cvUpgrade app;
    countEvent(app.context().statistics, 1, 1000);
    countEvent(app.context().statistics, 2, 1005);

    ::testing::internal::CaptureStdout();
    app.printStatistics();
    // Fetching the text also ends the capture, so the debug run below has to start a new one.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    app.settings.debug = true;
    ::testing::internal::CaptureStdout();
    app.printStatistics();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              expected::EVENT_AVERAGE + "   2" + expected::SECONDS + expected::EVENT_TIME + "   5" + expected::SECONDS +
                  expected::EVENT_COUNT + "   2\n" + expected::EVENT_QUEUE + "   2" + expected::QUEUE_END);
}

// The average divides by the event count, so a count of zero needs its own result, shown as 0.
TEST(EventStatistics, ShowsZeroAverageWithoutEvents)
{
    cvUpgrade app;
    app.settings.debug = true;
    app.resetStatistics(false);
    ::testing::internal::CaptureStdout();
    app.printStatistics();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              expected::EVENT_AVERAGE + "   0" + expected::SECONDS + expected::EVENT_TIME + "   0" + expected::SECONDS +
                  expected::EVENT_COUNT + "   0\n" + expected::EVENT_QUEUE + "   1" + expected::QUEUE_END);
}

} // namespace

namespace {

// The progress line on terminals of several widths: never up to the last column.
TEST(ProgressLine, FitsTheTerminalWithAShorterBarThenWithoutTrailer)
{
    // The label takes 21 characters, the full bar with brackets 27, the percentage 5 and the rate
    // 13, together 66. So 67 columns is the narrowest terminal with the full bar. At 47 the bar is
    // down to five positions, and at 46 the rate is dropped, which lets the bar grow to 17.
    const std::string label = "Uploading firmware:  ";
    const std::string rate = "   512 KB/sec";
    const struct {
        int columns;
        std::string line;
    } cases[] = {
        {80, label + "[#####                    ]  20%" + rate},
        {67, label + "[#####                    ]  20%" + rate},
        {66, label + "[####                    ]  20%" + rate},
        {48, label + "[#     ]  20%" + rate},
        {47, label + "[#    ]  20%" + rate},
        {46, label + "[###              ]  20%"},
        {40, label + "[##         ]  20%"},
        {34, label + "[#    ]  20%"},
        // No room for a bar of five: the label is cut, the percentage kept.
        {33, label + "  20%"},
        {20, "Uploading firm  20%"},
        {3, "  "},
    };
    for (const auto& c : cases) {
        // Value 20 with divisor 4 fills 5 of 25 positions, and a shorter bar is scaled down from
        // that: 17 positions give 17 * 5 / 25, so 3.
        const std::string line = progressLine(label, 20, 4, rate, c.columns);
        EXPECT_EQ(line, c.line) << c.columns;
        EXPECT_LT(line.size(), static_cast<std::size_t>(c.columns)) << c.columns;
    }
    // A full bar keeps its proportion when it is narrower.
    EXPECT_EQ(progressLine(label, 100, 4, "", 40), label + "[###########] 100%");
}

// Milliseconds are rounded up to whole seconds, so 79001 shows as 80 and 999 as 1. Zero appears
// only when no time is left.
TEST(WaitLine, NamesTheWaitAndTheWholeSecondsLeft)
{
    EXPECT_EQ(waitText("Waiting: ", 80000), "Waiting: 80 s left");
    EXPECT_EQ(waitText("Waiting: ", 79001), "Waiting: 80 s left");
    EXPECT_EQ(waitText("Waiting: ", 999), "Waiting: 1 s left");
    EXPECT_EQ(waitText("Waiting: ", 0), "Waiting: 0 s left");
    // The third argument replaces the default ending " s left".
    EXPECT_EQ(waitText("attempt 2 in ", 14500, " s"), "attempt 2 in 15 s");
    // One column stays free here as well: four columns hold three characters.
    EXPECT_EQ(fitToColumns("abcdef", 4), "abc");
    EXPECT_EQ(fitToColumns("abc", 4), "abc");
}

} // namespace
