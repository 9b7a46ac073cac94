// What the upload gives its reporter of the figures the command client reports while it runs.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/Console.h"
#include "support/ExpectedTexts.h"
#include "support/RecordingReporter.h"
#include "update/Upload.h"

namespace {

using Calls = std::vector<std::string>;

// The reporter's calls in the mode the options give while the upload reports these figures, one per poll.
Calls callsFor(bool silent, bool deployment, bool intermediate, const std::vector<cvUploadProgress>& polls)
{
    cvSettings options;
    options.silent = silent;
    options.deploymentMode = deployment;
    RecordingReporter recorder(outputModeFor(options));
    cvUploadProgressView view(recorder, intermediate);
    for (const cvUploadProgress& progress : polls)
        view.show(progress);
    return recorder.calls;
}

struct UploadCase {
    const char* name;
    bool silent;
    bool deployment;
    bool intermediate;
    std::vector<int> percentages; // one per poll, at 2048 bytes per second (2 KB/sec)
    Calls calls;
};

class UploadProgressTest : public ::testing::TestWithParam<UploadCase> {};

TEST_P(UploadProgressTest, ShowsEachNewFigureOnce)
{
    const UploadCase& c = GetParam();
    std::vector<cvUploadProgress> polls;
    for (int percentage : c.percentages)
        polls.push_back(cvUploadProgress{percentage, 2048});
    EXPECT_EQ(callsFor(c.silent, c.deployment, c.intermediate, polls), c.calls);
}

const std::vector<int> POLLS = {0, 3, 37, 37, 37, 36, 38, 100, 100};
// A new bar position only; the console reporter draws it on an interactive console alone.
const std::string BAR = "progress " + expected::UPLOAD_LABEL;
const Calls BARS = {BAR + "37 rate 2", BAR + "100 rate 2"};

INSTANTIATE_TEST_SUITE_P(
    Modes, UploadProgressTest,
    ::testing::Values(
        UploadCase{"DeploymentLinesRiseAndNeverRepeat", false, true, false, POLLS,
                   Calls{"deployment ft 3 2", "deployment ft 37 2", "deployment ft 38 2", "deployment ft 100 2"}},
        UploadCase{"DeploymentLinesAlsoWhenSilent", true, true, false, {37, 37}, {"deployment ft 37 2"}},
        UploadCase{"NoLinesForAnIntermediateImage", false, true, true, POLLS, {}},
        UploadCase{"SilentGivesOnlyTheBarWhichTheConsoleKeepsToItself", true, false, false, POLLS, BARS},
        UploadCase{"BarRedrawnPerNewPosition", false, false, false, POLLS, BARS},
        UploadCase{
            "IntermediateImageStillShowsItsBar", false, false, true, {4, 8}, {BAR + "4 rate 2", BAR + "8 rate 2"}}),
    [](const ::testing::TestParamInfo<UploadCase>& info) { return std::string(info.param.name); });

// A transfer the controller stopped taking: 37 % at 2 KB/sec, then seconds without progress, then moving again.
const std::vector<cvUploadProgress> STALL = {{37, 2048, 0}, {37, 2048, 4}, {37, 0, 5},   {37, 0, 5},
                                             {37, 0, 6},    {37, 2048, 0}, {38, 2048, 0}};

const Calls STALLED_BARS = {BAR + "37 rate 2", BAR + "37 stalled 5", BAR + "37 stalled 6", BAR + "37 rate 2"};

struct StallCase {
    const char* name;
    bool silent;
    bool deployment;
    Calls calls;
};

class UploadStallTest : public ::testing::TestWithParam<StallCase> {};

TEST_P(UploadStallTest, BarSaysTheTransferIsStalledUntilItMovesAgain)
{
    const StallCase& c = GetParam();
    EXPECT_EQ(callsFor(c.silent, c.deployment, false, STALL), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UploadStallTest,
    ::testing::Values(StallCase{"InteractiveBarShowsTheStallInPlaceOfTheRate", false, false, STALLED_BARS},
                      // The deployment lines are the manager's contract: a stall adds none.
                      StallCase{"DeploymentLinesUnchanged", false, true, {"deployment ft 37 2", "deployment ft 38 2"}},
                      StallCase{"SilentGivesOnlyTheBar", true, false, STALLED_BARS}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

TEST(UploadStall, LoggedOnceWhenItPassesAMinute)
{
    RecordingReporter recorder(OutputMode::Silent);
    cvUploadProgressView view(recorder, false);
    const std::string line = "log Upload stalled: the Corvanel has taken no data for 60 seconds.";
    for (const int seconds : {30, 59})
        view.show(cvUploadProgress{37, 0, seconds});
    EXPECT_EQ(recorder.count(line), 0);
    for (const int seconds : {60, 61, 0, 75})
        view.show(cvUploadProgress{37, 0, seconds});
    EXPECT_EQ(recorder.count(line), 1);
}

} // namespace
