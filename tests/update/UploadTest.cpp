// What the upload shows of the figures the command client reports while it runs.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/Application.h"
#include "update/Upload.h"

namespace {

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
    cvUpgrade app;
    app.settings.silent = c.silent;
    app.settings.deploymentMode = c.deployment;
    app.outputMode = outputModeFor(app.settings);
    cvUploadProgressView view(app, c.intermediate);
    ::testing::internal::CaptureStdout();
    for (int percentage : c.percentages)
        view.show(cvUploadProgress{percentage, 2048});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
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

} // namespace
