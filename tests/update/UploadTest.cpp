// What the upload shows of the figures the command client reports while it runs.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/Application.h"
#include "support/RecordingReporter.h"
#include "update/Upload.h"

namespace {

// What a run in the given mode prints while the upload reports these figures, one per poll.
std::string shownFor(bool silent, bool deployment, bool intermediate, const std::vector<cvUploadProgress>& polls)
{
    cvUpgrade app;
    app.settings.silent = silent;
    app.settings.deploymentMode = deployment;
    app.outputMode = outputModeFor(app.settings);
    cvUploadProgressView view(app, intermediate);
    ::testing::internal::CaptureStdout();
    for (const cvUploadProgress& progress : polls)
        view.show(progress);
    return ::testing::internal::GetCapturedStdout();
}

struct UploadCase {
    const char* name;
    bool silent;
    bool deployment;
    bool intermediate;
    std::vector<int> percentages; // one per poll, at 2048 bytes per second (2 KB/sec)
    const char* output;
};

class UploadProgressTest : public ::testing::TestWithParam<UploadCase> {};

TEST_P(UploadProgressTest, ShowsEachNewFigureOnce)
{
    const UploadCase& c = GetParam();
    std::vector<cvUploadProgress> polls;
    for (int percentage : c.percentages)
        polls.push_back(cvUploadProgress{percentage, 2048});
    EXPECT_EQ(shownFor(c.silent, c.deployment, c.intermediate, polls), c.output);
}

const std::vector<int> POLLS = {0, 3, 37, 37, 37, 36, 38, 100, 100};

INSTANTIATE_TEST_SUITE_P(
    Modes, UploadProgressTest,
    ::testing::Values(UploadCase{"DeploymentLinesRiseAndNeverRepeat", false, true, false, POLLS,
                                 "i cv ft 3 2\ni cv ft 37 2\ni cv ft 38 2\ni cv ft 100 2\n"},
                      UploadCase{"DeploymentLinesAlsoWhenSilent", true, true, false, {37, 37}, "i cv ft 37 2\n"},
                      UploadCase{"NoLinesForAnIntermediateImage", false, true, true, POLLS, ""},
                      UploadCase{"SilentShowsNothing", true, false, false, POLLS, ""},
                      UploadCase{"BarRedrawnPerNewPosition", false, false, false, POLLS,
                                 "\rUploading firmware:  [#########                ]  37%     2 KB/sec"
                                 "\rUploading firmware:  [#########################] 100%     2 KB/sec"},
                      UploadCase{"IntermediateImageStillShowsItsBar",
                                 false,
                                 false,
                                 true,
                                 {4, 8},
                                 "\rUploading firmware:  [#                        ]   4%     2 KB/sec"
                                 "\rUploading firmware:  [##                       ]   8%     2 KB/sec"}),
    [](const ::testing::TestParamInfo<UploadCase>& info) { return std::string(info.param.name); });

// A transfer the controller stopped taking: 37 % at 2 KB/sec, then seconds without progress, then moving again.
const std::vector<cvUploadProgress> STALL = {{37, 2048, 0}, {37, 2048, 4}, {37, 0, 5},   {37, 0, 5},
                                             {37, 0, 6},    {37, 2048, 0}, {38, 2048, 0}};

struct StallCase {
    const char* name;
    bool silent;
    bool deployment;
    const char* output;
};

class UploadStallTest : public ::testing::TestWithParam<StallCase> {};

TEST_P(UploadStallTest, BarSaysTheTransferIsStalledUntilItMovesAgain)
{
    const StallCase& c = GetParam();
    EXPECT_EQ(shownFor(c.silent, c.deployment, false, STALL), c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UploadStallTest,
    ::testing::Values(StallCase{"InteractiveBarShowsTheStallInPlaceOfTheRate", false, false,
                                "\rUploading firmware:  [#########                ]  37%     2 KB/sec"
                                "\rUploading firmware:  [#########                ]  37% stall    5s"
                                "\rUploading firmware:  [#########                ]  37% stall    6s"
                                "\rUploading firmware:  [#########                ]  37%     2 KB/sec"},
                      // The deployment lines are the manager's contract: a stall adds none.
                      StallCase{"DeploymentLinesUnchanged", false, true, "i cv ft 37 2\ni cv ft 38 2\n"},
                      StallCase{"SilentShowsNothing", true, false, ""}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

TEST(UploadStall, LoggedOnceWhenItPassesAMinute)
{
    cvUpgrade app;
    app.settings.silent = true;
    app.outputMode = outputModeFor(app.settings);
    RecordingReporter recorder(app.consoleReporter);
    app.reporter = &recorder;
    cvUploadProgressView view(app, false);
    const std::string line = "log Upload stalled: the Corvanel has taken no data for 60 seconds.";
    for (const int seconds : {30, 59})
        view.show(cvUploadProgress{37, 0, seconds});
    EXPECT_EQ(recorder.count(line), 0);
    for (const int seconds : {60, 61, 0, 75})
        view.show(cvUploadProgress{37, 0, seconds});
    EXPECT_EQ(recorder.count(line), 1);
}

} // namespace
