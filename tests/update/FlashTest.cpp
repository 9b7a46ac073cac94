// One image flashed on the emulated enclosure: what the procedure tells the
// user, the log and the deployment manager from the upload to the reboot, and
// the watch for a flash someone else is running.
#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <vector>

#include "app/Status.h"
#include "sim/TestImage.h"
#include "support/ConnectedContext.h"
#include "support/TestSupport.h"
#include "update/Discovery.h"
#include "update/Flash.h"

namespace {

using Calls = std::vector<std::string>;

constexpr int WATCH_POLL_MS = 500;

// Short real timings; the heartbeats keep the event polls answered between the phases.
const char* const FAST = R"({"password": "secret", "timing": {"flashSteps": 2, "flashStepMs": 20,
    "standbyRebootMs": 50, "flashAnswerDelayMs": 1000, "rebootDelayMs": 0, "rebootDowntimeMs": 100,
    "heartbeatMs": 20})";

class FlashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        image_ = dir_.path() + "/image.bin";
        std::ofstream(image_, std::ios::binary) << imageBytes(ImageShape{});
    }

    // Discovers the enclosure and flashes the image; the calls of the flash alone are kept.
    int flash(ConnectedContext& run, bool intermediate)
    {
        EXPECT_EQ(discoverEnclosure(run.context, run.recorder, true), 0);
        run.recorder.calls.clear();
        return flashImage(run.context, image_, intermediate);
    }

    // The calls of the kinds a deployment manager and a user follow, without the repeated progress figures.
    static Calls milestones(const RecordingReporter& recorder)
    {
        Calls chosen;
        for (const std::string& call : recorder.callsStartingWith({"say ", "report ", "deployment ", "log "})) {
            const bool figure = call.rfind("deployment ft ", 0) == 0 || call.rfind("deployment sf ", 0) == 0 ||
                                call.rfind("deployment af ", 0) == 0;
            if (!figure)
                chosen.push_back(call);
        }
        return chosen;
    }

    TemporaryDirectory dir_;
    std::string image_;
};

TEST_F(FlashTest, FinalImageGivesEveryPhaseToTheManager)
{
    EmulatorProcess emu("127.0.0.218", std::string(FAST) + "}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    ConnectedContext run("127.0.0.218");
    EXPECT_EQ(flash(run, false), 0) << ::testing::PrintToString(run.recorder.calls);
    EXPECT_EQ(milestones(run.recorder),
              (Calls{"say Checking CV status ...", "log Uploading firmware ...",
                     "log Finished uploading Firmware file ", "deployment fs", "say Starting CV update process ...",
                     "log Updating Standby CV firmware ...", "deployment sfc", "log Standby CV update complete ...",
                     "deployment sr", "log Rebooting Standby CV, please wait  ... ", "deployment sa",
                     "log Standby CV rebooted  ", "log Updating Active CV firmware ...", "deployment afc",
                     "log Active CV update complete ...", "deployment ar", "say Rebooting CV, please wait ..."}));
    EXPECT_EQ(run.recorder.callsStartingWith({"deployment ft 100 "}).size(), 1u);
    EXPECT_EQ(run.recorder.count("deployment sf 100"), 1);
    EXPECT_EQ(run.recorder.count("deployment af 100"), 1);
    EXPECT_TRUE(run.context.flashInProgress.load());
    EXPECT_FALSE(run.context.enclosure.fileToken.empty());
}

TEST_F(FlashTest, IntermediateImageGivesTheManagerNothing)
{
    EmulatorProcess emu("127.0.0.219", std::string(FAST) + "}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    ConnectedContext run("127.0.0.219");
    EXPECT_EQ(flash(run, true), 0) << ::testing::PrintToString(run.recorder.calls);
    EXPECT_EQ(run.recorder.callsStartingWith({"deployment "}), Calls{});
    EXPECT_EQ(run.recorder.calls.back(), "say Rebooting CV, please wait ...");
    EXPECT_TRUE(run.context.flashInProgress.load());
}

TEST_F(FlashTest, RefusedFlashRequestEndsTheFlashWithItsError)
{
    const struct {
        const char* name;
        const char* address;
        const char* fault;
        int status;
        Calls last; // the calls from the upload's end on
    } cases[] = {
        {"flash refused",
         "127.0.0.221",
         R"({"operation": "flashCvRom", "kind": "controllerFault", "code": 14, "text": "flash refused"},
            {"operation": "flashCvRomEnhanced", "kind": "controllerFault", "code": 14, "text": "flash refused"})",
         14,
         {"log Finished uploading Firmware file ", "deployment fs", "say Starting CV update process ...",
          "report 14 flash refused"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatorProcess emu(c.address, std::string(FAST) + R"(, "faults": [)" + c.fault + "]}");
        ASSERT_TRUE(emu.ready()) << emu.log();
        ConnectedContext run(c.address);
        EXPECT_EQ(flash(run, false), c.status);
        const Calls calls = milestones(run.recorder);
        ASSERT_GE(calls.size(), c.last.size()) << ::testing::PrintToString(calls);
        EXPECT_EQ(Calls(calls.end() - static_cast<std::ptrdiff_t>(c.last.size()), calls.end()), c.last);
        // The image reached the controller: a flash may be under way whatever came after.
        EXPECT_TRUE(run.context.flashInProgress.load());
    }
}

TEST_F(FlashTest, UploadRefusedEndsBeforeAnyFlash)
{
    EmulatorProcess emu("127.0.0.222", std::string(FAST) + R"(, "faults": [
        {"operation": "uploadFile", "kind": "controllerFault", "code": 16, "text": "too large"}]})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    ConnectedContext run("127.0.0.222");
    EXPECT_EQ(flash(run, false), 16);
    EXPECT_EQ(milestones(run.recorder),
              (Calls{"say Checking CV status ...", "log Uploading firmware ...", "report 16 too large"}));
    EXPECT_FALSE(run.context.flashInProgress.load());
}

TEST(FlashInProgress, SeenInTheEventsOfARunningFlash)
{
    EmulatorProcess emu("127.0.0.223", R"({"password": "secret", "flashRunningAtStartMs": 600000,
        "timing": {"flashSteps": 100, "flashStepMs": 50}})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    ConnectedContext run("127.0.0.223");
    ASSERT_EQ(discoverEnclosure(run.context, run.recorder, true), 0);
    EXPECT_TRUE(checkFlashInProgress(run.context, 10));
    EXPECT_LT(run.clock.sleepsOf(WATCH_POLL_MS), 21);
}

TEST(FlashInProgress, NotSeenAfterWatchingTheWholeTime)
{
    EmulatorProcess emu("127.0.0.224", R"({"password": "secret", "timing": {"heartbeatMs": 20}})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    ConnectedContext run("127.0.0.224");
    ASSERT_EQ(discoverEnclosure(run.context, run.recorder, true), 0);
    EXPECT_FALSE(checkFlashInProgress(run.context, 10));
    // From 0 to 10 seconds inclusive, half a second apart.
    EXPECT_EQ(run.clock.sleepsOf(WATCH_POLL_MS), 21);
}

} // namespace
