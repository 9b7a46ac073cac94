// The progress line and the debug event statistics.
#include <gtest/gtest.h>
#include <string>

#include "app/Application.h"
#include "update/Progress.h"

namespace {

struct BarCase {
    int value;
    int divisor;
    const char* bar;
};

class ProgressBarTest : public ::testing::TestWithParam<BarCase> {};

TEST_P(ProgressBarTest, FillsOnePositionPerDivisorAndStaysInsideTheBar)
{
    const BarCase& c = GetParam();
    EXPECT_EQ(progressBar(c.value, c.divisor), c.bar);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ProgressBarTest,
    ::testing::Values(BarCase{3, 4, "[                         ]"}, BarCase{4, 4, "[#                        ]"},
                      BarCase{50, 4, "[############             ]"}, BarCase{100, 4, "[#########################]"},
                      BarCase{101, 4, "[#########################]"}, BarCase{250, 4, "[#########################]"},
                      BarCase{2147483647, 1, "[#########################]"},
                      BarCase{-4, 4, "[                         ]"},
                      BarCase{-2147483647 - 1, 4, "[                         ]"},
                      BarCase{40, 0, "[                         ]"}));

struct LineCase {
    const char* name;
    const char* label;
    int value;
    ProgressTrailer trailer;
    bool debug;
    const char* line;
};

class ProgressLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineTest, DrawsLabelBarPercentageAndTrailer)
{
    const LineCase& c = GetParam();
    cvUpgrade app;
    app.settings.debug = c.debug;
    ::testing::internal::CaptureStdout();
    app.drawProgress(c.label, c.value, 4, c.trailer);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressLineTest,
    ::testing::Values(
        LineCase{"UploadWithRate", "Uploading firmware:  ", 20, ProgressTrailer::rate(512), false,
                 "\rUploading firmware:  [#####                    ]  20%   512 KB/sec"},
        // The stall note takes the rate's twelve columns, so either overwrites the other in place.
        LineCase{"UploadStalled", "Uploading firmware:  ", 20, ProgressTrailer::stalled(17), false,
                 "\rUploading firmware:  [#####                    ]  20% stall   17s"},
        LineCase{"LongestStallKeepsTheWidth", "Uploading firmware:  ", 20, ProgressTrailer::stalled(123456), false,
                 "\rUploading firmware:  [#####                    ]  20% stall 9999s"},
        LineCase{"UploadWithoutRate", "Uploading firmware:  ", 20, ProgressTrailer::rate(-1), false,
                 "\rUploading firmware:  [#####                    ]  20%"},
        LineCase{"QueueSizeInDebugMode", "Updating Active CV:  ", 40, ProgressTrailer::queueSize(3), true,
                 "\rUpdating Active CV:  [##########               ]  40%     Queue size: [  3]"},
        LineCase{"NoQueueSizeOutsideDebugMode", "Updating Active CV:  ", 40, ProgressTrailer::queueSize(3), false,
                 "\rUpdating Active CV:  [##########               ]  40%"},
        LineCase{"PayloadAboveHundredKeepsItsPercentage", "Updating Standby CV: ", 180, ProgressTrailer::queueSize(1),
                 false, "\rUpdating Standby CV: [#########################] 180%"},
        LineCase{"NegativePayloadDrawsAnEmptyBar", "Updating Standby CV: ", -5, ProgressTrailer::queueSize(1), false,
                 "\rUpdating Standby CV: [                         ]  -5%"},
        // A batch of 4096 events is a queue size like any other, never a transfer rate.
        LineCase{"LargeBatchShowsItsQueueSize", "Updating Active CV:  ", 40, ProgressTrailer::queueSize(4096), true,
                 "\rUpdating Active CV:  [##########               ]  40%     Queue size: [4096]"},
        LineCase{"FlashBarWithoutTrailer", "Updating Active CV:  ", 40, ProgressTrailer::none(), true,
                 "\rUpdating Active CV:  [##########               ]  40%"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(ProgressLine, EndsWithANewlineOnlyOnAnInteractiveConsole)
{
    struct Mode {
        bool silent;
        bool deployment;
        const char* output;
    };
    for (const Mode& mode : {Mode{false, false, "\n"}, Mode{true, false, ""}, Mode{false, true, ""}}) {
        cvUpgrade app;
        app.settings.silent = mode.silent;
        app.settings.deploymentMode = mode.deployment;
        app.outputMode = outputModeFor(app.settings);
        ::testing::internal::CaptureStdout();
        app.endProgressLine();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), mode.output)
            << "silent " << mode.silent << " deployment " << mode.deployment;
    }
}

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
    EXPECT_EQ(averageEventInterval(stats), 2);
}

TEST(EventStatistics, KeepsCountingAcrossBatchesWithoutRestart)
{
    EventStatistics stats;
    countEvent(stats, 2, 100);
    stats.eventCount = -3; // a damaged count starts again from zero
    countEvent(stats, 1, 107);
    EXPECT_EQ(stats.eventCount, 1);
    EXPECT_EQ(stats.elapsedSeconds, 7);
    EXPECT_EQ(stats.maxQueue, 2);
}

TEST(EventStatistics, ResetNowClearsAtOnceAndRestartWaitsForTheNextEvent)
{
    cvUpgrade app;
    countEvent(app.statistics, 4, 50);
    countEvent(app.statistics, 1, 60);

    app.resetStatistics(true);
    EXPECT_TRUE(app.statistics.restartPending);
    EXPECT_EQ(app.statistics.eventCount, 2); // the previous phase stays visible

    app.resetStatistics(false);
    EXPECT_EQ(app.statistics.eventCount, 0);
    EXPECT_EQ(app.statistics.elapsedSeconds, 0);
    EXPECT_EQ(app.statistics.maxQueue, 1);
}

TEST(EventStatistics, PrintsTheBlockInDebugModeOnly)
{
    cvUpgrade app;
    countEvent(app.statistics, 1, 1000);
    countEvent(app.statistics, 2, 1005);

    ::testing::internal::CaptureStdout();
    app.printStatistics();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    app.settings.debug = true;
    ::testing::internal::CaptureStdout();
    app.printStatistics();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  Average time between events:    2 secs.\n"
                                                        "  Time lapsed for this task  :    5 secs.\n"
                                                        "  Total number of events     :    2\n"
                                                        "  Maximum queue size         :    2 \n\n");
}

TEST(EventStatistics, ShowsZeroAverageWithoutEvents)
{
    cvUpgrade app;
    app.settings.debug = true;
    app.resetStatistics(false);
    ::testing::internal::CaptureStdout();
    app.printStatistics();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  Average time between events:    0 secs.\n"
                                                        "  Time lapsed for this task  :    0 secs.\n"
                                                        "  Total number of events     :    0\n"
                                                        "  Maximum queue size         :    1 \n\n");
}

} // namespace
