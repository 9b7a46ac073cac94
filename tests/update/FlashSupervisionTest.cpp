// The handling of the controller's events during a flash, driven by prepared
// batches: console bars, deployment-manager lines, log entries and the end of
// the supervision.
#include <gtest/gtest.h>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "app/Application.h"
#include "protocol/EventCodes.h"
#include "support/TestSupport.h"
#include "update/FlashSupervision.h"

namespace {

constexpr int STAMP_WIDTH = 25; // ctime's 24 characters and a space

cvEventList batch(std::initializer_list<std::pair<int, int>> events)
{
    cvEventList list;
    for (const auto& [code, value] : events)
        list.records.push_back(cvEventRecord{0, code, value});
    return list;
}

// The batches of a two-controller flash, as a controller sends them.
std::vector<cvEventList> twoControllerFlash()
{
    return {batch({{EVENT_STANDBY_FLASH_STARTED, 0}, {EVENT_STANDBY_FLASH_PROGRESS, 40}}),
            batch({{EVENT_STANDBY_FLASH_PROGRESS, 100}}),
            batch({{EVENT_STANDBY_FLASH_COMPLETE, 0}, {EVENT_STANDBY_FLASH_BOOTING, 0}}),
            batch({{EVENT_STANDBY_FLASH_BOOTED, 0}}),
            batch({{EVENT_FLASH_STARTED, 0}, {EVENT_FLASH_PROGRESS, 8}, {EVENT_FLASH_PROGRESS, 56}}),
            batch({{EVENT_FLASH_COMPLETE, 0}})};
}

const std::vector<std::string> TWO_CONTROLLER_LOG = {
    "Updating Standby CV firmware ...",        "Standby CV update complete ...",
    "Rebooting Standby CV, please wait  ... ", "Standby CV rebooted  ",
    "Updating Active CV firmware ...",         "Active CV update complete ...",
};

class FlashSupervisionTest : public ScratchDirectory {
protected:
    void SetUp() override
    {
        ScratchDirectory::SetUp();
        app_.settings.logPath = dir_ + "/cv.log";
        app_.enclosure.standbyPresent = true;
    }

    // Feeds the batches and returns what reached standard output.
    std::string run(cvFlashSupervision& supervision, const std::vector<cvEventList>& batches)
    {
        ::testing::internal::CaptureStdout();
        for (const cvEventList& b : batches)
            supervision.handleBatch(b);
        return ::testing::internal::GetCapturedStdout();
    }

    // The log's entries without their time stamps.
    std::vector<std::string> logEntries() const
    {
        std::ifstream in(app_.settings.logPath);
        std::vector<std::string> entries;
        for (std::string line; std::getline(in, line);) {
            EXPECT_GT(line.size(), static_cast<std::size_t>(STAMP_WIDTH)) << line;
            entries.push_back(line.substr(STAMP_WIDTH));
        }
        return entries;
    }

    cvUpgrade app_;
};

TEST_F(FlashSupervisionTest, DeploymentModeGivesTheManagerOneLinePerStep)
{
    app_.settings.deploymentMode = true;
    app_.outputMode = outputModeFor(app_.settings);
    cvFlashSupervision supervision(app_, false);
    EXPECT_EQ(run(supervision, twoControllerFlash()),
              "i cv sf 40\ni cv sf 100\ni cv sfc\ni cv sr\ni cv sa\ni cv af 8\ni cv af 56\ni cv afc\n");
    EXPECT_TRUE(supervision.done());
    EXPECT_EQ(logEntries(), TWO_CONTROLLER_LOG);
}

TEST_F(FlashSupervisionTest, DeploymentLinesAppearAlsoWhenSilent)
{
    app_.settings.deploymentMode = true;
    app_.settings.silent = true;
    app_.outputMode = outputModeFor(app_.settings);
    cvFlashSupervision supervision(app_, false);
    EXPECT_EQ(run(supervision, {batch({{EVENT_FLASH_PROGRESS, 30}, {EVENT_FLASH_COMPLETE, 0}})}),
              "i cv af 30\ni cv afc\n");
}

TEST_F(FlashSupervisionTest, QuietModesLogEveryStepWithoutConsoleOutput)
{
    struct Mode {
        bool silent;
        bool deployment;
        bool intermediate;
    };
    for (const Mode& mode : {Mode{true, false, false}, Mode{true, false, true}, Mode{false, true, true}}) {
        SCOPED_TRACE(testing::Message() << "silent " << mode.silent << " deployment " << mode.deployment
                                        << " intermediate " << mode.intermediate);
        std::remove(app_.settings.logPath.c_str());
        app_.settings.silent = mode.silent;
        app_.settings.deploymentMode = mode.deployment;
        app_.outputMode = outputModeFor(app_.settings);
        cvFlashSupervision supervision(app_, mode.intermediate);
        EXPECT_EQ(run(supervision, twoControllerFlash()), "");
        EXPECT_TRUE(supervision.done());
        EXPECT_EQ(logEntries(), TWO_CONTROLLER_LOG);
    }
}

TEST_F(FlashSupervisionTest, InteractiveConsoleShowsBarsAndPhaseTexts)
{
    cvFlashSupervision supervision(app_, false);
    EXPECT_EQ(run(supervision, twoControllerFlash()), "\rUpdating Standby CV: [##########               ]  40%"
                                                      "\rUpdating Standby CV: [#########################] 100%"
                                                      "\rUpdating Standby CV: [#########################] 100%\n"
                                                      "Rebooting Standby CV, please wait  ... \n"
                                                      "Standby CV rebooted  \n"
                                                      "\rUpdating Active CV:  [##                       ]   8%"
                                                      "\rUpdating Active CV:  [##############           ]  56%"
                                                      "\rUpdating Active CV:  [#########################] 100%\n"
                                                      "Active CV update complete ...\n");
    EXPECT_TRUE(supervision.done());
}

TEST_F(FlashSupervisionTest, DebugModeAddsQueueSizesAndPhaseStatistics)
{
    app_.settings.debug = true;
    cvFlashSupervision supervision(app_, false);
    const std::string out = run(supervision, {batch({{EVENT_FLASH_PROGRESS, 50}, {EVENT_FLASH_PROGRESS, 75}}),
                                              batch({{EVENT_FLASH_COMPLETE, 0}})});
    EXPECT_NE(out.find("\rUpdating Active CV:  [############             ]  50%     Queue size: [  2]"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Active CV update complete ...\n  Average time between events:"), std::string::npos) << out;
    EXPECT_NE(out.find("  Total number of events     :    3\n  Maximum queue size         :    2 \n\n"),
              std::string::npos)
        << out;
}

TEST_F(FlashSupervisionTest, EventsAfterTheActiveCompletionAreNotHandled)
{
    app_.settings.deploymentMode = true;
    app_.outputMode = outputModeFor(app_.settings);
    app_.enclosure.standbyPresent = false;
    cvFlashSupervision supervision(app_, false);
    EXPECT_EQ(run(supervision, {batch({{EVENT_FLASH_PROGRESS, 90},
                                       {EVENT_FLASH_COMPLETE, 0},
                                       {EVENT_STANDBY_FLASH_STARTED, 0},
                                       {EVENT_FLASH_PROGRESS, 10},
                                       {EVENT_STANDBY_FLASH_COMPLETE, 0}})}),
              "i cv af 90\ni cv afc\n");
    EXPECT_TRUE(supervision.done());
    EXPECT_FALSE(supervision.standbyFlashing());
    EXPECT_EQ(logEntries(), std::vector<std::string>{"Active CV update complete ..."});
}

TEST_F(FlashSupervisionTest, RebootEventEndsTheSupervisionAndDropsTheRestOfTheBatch)
{
    app_.settings.deploymentMode = true;
    app_.outputMode = outputModeFor(app_.settings);
    cvFlashSupervision supervision(app_, false);
    EXPECT_EQ(run(supervision,
                  {batch({{EVENT_STANDBY_FLASH_PROGRESS, 20}, {EVENT_CV_REBOOT, 0}, {EVENT_FLASH_PROGRESS, 10}})}),
              "i cv sf 20\n");
    EXPECT_TRUE(supervision.done());
}

TEST_F(FlashSupervisionTest, HeartbeatsAndOtherEventsChangeNothing)
{
    app_.settings.deploymentMode = true;
    app_.outputMode = outputModeFor(app_.settings);
    cvFlashSupervision supervision(app_, false);
    EXPECT_EQ(run(supervision,
                  {batch({{EVENT_HEARTBEAT, 0}, {EVENT_FLASH_PENDING, 0}, {EVENT_STANDBY_FLASH_FAILED, 0}, {4200, 77}}),
                   cvEventList{}}),
              "");
    EXPECT_FALSE(supervision.done());
    EXPECT_TRUE(supervision.standbyFlashing());
    EXPECT_TRUE(logEntries().empty());
}

// Which events open and close the Standby phase, seen through what a
// following silence does.
struct PhaseCase {
    const char* name;
    bool standbyPresent;
    std::vector<std::pair<int, int>> events;
    bool silenceEnds;
};

class FlashSilenceTest : public FlashSupervisionTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(FlashSilenceTest, SilenceEndsTheFlashOnlyOutsideAStandbyPhase)
{
    const PhaseCase& c = GetParam();
    app_.settings.silent = true;
    app_.outputMode = outputModeFor(app_.settings);
    app_.enclosure.standbyPresent = c.standbyPresent;
    cvFlashSupervision supervision(app_, false);
    cvEventList events;
    for (const auto& [code, value] : c.events)
        events.records.push_back(cvEventRecord{0, code, value});
    supervision.handleBatch(events);
    EXPECT_FALSE(supervision.done());
    supervision.handleSilence();
    EXPECT_EQ(supervision.done(), c.silenceEnds);
    EXPECT_EQ(supervision.standbyFlashing(), !c.silenceEnds);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, FlashSilenceTest,
    ::testing::Values(PhaseCase{"SingleController", false, {}, true}, PhaseCase{"StandbyPresent", true, {}, false},
                      PhaseCase{"StandbyStartedWithoutPartnerSeen", false, {{EVENT_STANDBY_FLASH_STARTED, 0}}, false},
                      PhaseCase{"StandbyProgress", false, {{EVENT_STANDBY_FLASH_PROGRESS, 5}}, false},
                      PhaseCase{"StandbyComplete", true, {{EVENT_STANDBY_FLASH_COMPLETE, 0}}, false},
                      PhaseCase{"StandbyBooting", true, {{EVENT_STANDBY_FLASH_BOOTING, 0}}, false},
                      PhaseCase{"StandbyBooted", true, {{EVENT_STANDBY_FLASH_BOOTED, 0}}, true},
                      PhaseCase{"ActiveStarted", true, {{EVENT_FLASH_STARTED, 0}}, true},
                      PhaseCase{"ActiveProgress", true, {{EVENT_FLASH_PROGRESS, 12}}, true},
                      PhaseCase{"ActiveThenStandbyAgain",
                                true,
                                {{EVENT_FLASH_PROGRESS, 12}, {EVENT_STANDBY_FLASH_PROGRESS, 3}},
                                false}),
    [](const ::testing::TestParamInfo<PhaseCase>& info) { return std::string(info.param.name); });

} // namespace
