// One image flashed. The handling of the controller's events during a flash,
// driven by prepared batches: console bars, deployment-manager lines, log
// entries and the end of the supervision, as the calls the procedure makes on
// its reporter. Then the flash on the emulated enclosure: what the procedure
// tells the user, the log and the deployment manager from the upload to the
// reboot, and the watch for a flash someone else is running.
#include <gtest/gtest.h>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/Console.h"
#include "base/Status.h"
#include "protocol/EventCodes.h"
#include "sim/TestImage.h"
#include "support/ConnectedContext.h"
#include "support/ExpectedTexts.h"
#include "support/FastClock.h"
#include "support/RecordingReporter.h"
#include "support/TestSupport.h"
#include "support/UploadImageFile.h"
#include "update/Discovery.h"
#include "update/Flash.h"
#include "update/UpdateContext.h"

namespace {

using Calls = std::vector<std::string>;

// Turns pairs of code and value into one poll's worth of events, in the order given. Handling
// depends on that order, since what follows a completion or reboot event in the same batch is
// dropped.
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
    // How the events are split into batches shows up in the expected bars, whose queue figure is
    // the batch size. The 8 and the 56 share a batch of three with the start event, so both are
    // drawn with queue 3.
    return {batch({{EVENT_STANDBY_FLASH_STARTED, 0}, {EVENT_STANDBY_FLASH_PROGRESS, 40}}),
            batch({{EVENT_STANDBY_FLASH_PROGRESS, 100}}),
            batch({{EVENT_STANDBY_FLASH_COMPLETE, 0}, {EVENT_STANDBY_FLASH_BOOTING, 0}}),
            batch({{EVENT_STANDBY_FLASH_BOOTED, 0}}),
            batch({{EVENT_FLASH_STARTED, 0}, {EVENT_FLASH_PROGRESS, 8}, {EVENT_FLASH_PROGRESS, 56}}),
            batch({{EVENT_FLASH_COMPLETE, 0}})};
}

// The recorded calls that draw each controller's bar, before the percentage.
const std::string STANDBY_BAR = "progress " + expected::STANDBY_LABEL;
// The label has to include the blanks before the figure, because the tests append the bare number,
// as in "8 queue 3".
const std::string ACTIVE_BAR = "progress " + expected::ACTIVE_LABEL;

// One entry for each step that is not a progress figure. Both controllers log start and
// completion, but only the Standby logs a reboot here; the Active one's reboot lies outside these
// batches.
const Calls TWO_CONTROLLER_LOG = {
    "log " + expected::STANDBY_FLASH_STARTED, "log " + expected::STANDBY_FLASH_COMPLETE,
    "log " + expected::STANDBY_REBOOTING,     "log " + expected::STANDBY_REBOOTED,
    "log " + expected::ACTIVE_FLASH_STARTED,  "log " + expected::ACTIVE_FLASH_COMPLETE,
};

// The figures are passed on as they arrive, with sf for the Standby and af for the Active
// controller. The start events have no line, so ten events give eight lines.
const Calls TWO_CONTROLLER_DEPLOYMENT = {"deployment sf 40", "deployment sf 100", "deployment sfc",   "deployment sr",
                                         "deployment sa",    "deployment af 8",   "deployment af 56", "deployment afc"};

// What the console shows of a call: everything but the log and the deployment manager's lines.
const std::initializer_list<std::string> CONSOLE_CALLS = {"progress ", "endProgress", "show ", "debug ", "say "};

class FlashSupervisionTest : public ::testing::Test {
protected:
    // A context whose reporter records in the output mode the options give, on a clock that stands still.
    cvUpdateContext& contextFor(bool silent, bool deployment, bool standbyPresent = true)
    {
        // Used for the reporter's output mode alone; the context receives settings_, which no test
        // here changes.
        cvSettings options;
        options.silent = silent;
        options.deploymentMode = deployment;
        // The former recorder dies here while the former context still refers to it, and that
        // context is replaced on the next line. Nothing may use the reference of an earlier call
        // after this point.
        recorder_ = std::make_unique<RecordingReporter>(outputModeFor(options));
        context_ = std::make_unique<cvUpdateContext>(settings_, *recorder_);
        context_->clock = &clock_;
        // Decides the starting phase: with a Standby present, the supervision counts it as
        // flashing before the first event arrives.
        context_->enclosure.standbyPresent = standbyPresent;
        return *context_;
    }

    void feed(cvFlashSupervision& supervision, const std::vector<cvEventList>& batches)
    {
        for (const cvEventList& b : batches)
            supervision.handleBatch(b);
    }

    Calls callsOf(std::initializer_list<std::string> prefixes) const { return recorder_->callsStartingWith(prefixes); }

    // Declared in this order so that the context is destroyed first, while the settings, clock and
    // recorder it was given still exist.
    cvSettings settings_;
    FastClock clock_;
    std::unique_ptr<RecordingReporter> recorder_;
    std::unique_ptr<cvUpdateContext> context_;
};

TEST_F(FlashSupervisionTest, DeploymentModeGivesTheManagerOneLinePerStep)
{
    cvFlashSupervision supervision(contextFor(false, true), false);
    feed(supervision, twoControllerFlash());
    EXPECT_EQ(callsOf({"deployment "}), TWO_CONTROLLER_DEPLOYMENT);
    EXPECT_EQ(callsOf(CONSOLE_CALLS), Calls{});
    EXPECT_TRUE(supervision.done());
    EXPECT_EQ(callsOf({"log "}), TWO_CONTROLLER_LOG);
}

TEST_F(FlashSupervisionTest, DeploymentLinesAppearAlsoWhenSilent)
{
    // Both options are set to show that silence removes the console output but leaves the
    // manager's lines.
    cvFlashSupervision supervision(contextFor(true, true), false);
    feed(supervision, {batch({{EVENT_FLASH_PROGRESS, 30}, {EVENT_FLASH_COMPLETE, 0}})});
    EXPECT_EQ(callsOf({"deployment "}), (Calls{"deployment af 30", "deployment afc"}));
    EXPECT_EQ(callsOf(CONSOLE_CALLS), Calls{});
}

TEST_F(FlashSupervisionTest, QuietModesLogEveryStepWithoutConsoleOutput)
{
    struct Mode {
        bool silent;
        bool deployment;
        bool intermediate;
    };
    // The modes cover silence with a final and with an intermediate image, and deployment with an
    // intermediate one. The recorder notes the manager's calls even in the first two modes, whose
    // reporters are not in deployment mode, so the intermediate flag alone decides what is
    // expected.
    for (const Mode& mode : {Mode{true, false, false}, Mode{true, false, true}, Mode{false, true, true}}) {
        SCOPED_TRACE(testing::Message() << "silent " << mode.silent << " deployment " << mode.deployment
                                        << " intermediate " << mode.intermediate);
        cvFlashSupervision supervision(contextFor(mode.silent, mode.deployment), mode.intermediate);
        feed(supervision, twoControllerFlash());
        EXPECT_EQ(callsOf(CONSOLE_CALLS), Calls{});
        // The manager's lines, which only a deployment-mode reporter prints, are left out for an intermediate image.
        EXPECT_EQ(callsOf({"deployment "}), mode.intermediate ? Calls{} : TWO_CONTROLLER_DEPLOYMENT);
        EXPECT_TRUE(supervision.done());
        EXPECT_EQ(callsOf({"log "}), TWO_CONTROLLER_LOG);
    }
}

TEST_F(FlashSupervisionTest, InteractiveConsoleShowsBarsAndPhaseTexts)
{
    cvFlashSupervision supervision(contextFor(false, false), false);
    feed(supervision, twoControllerFlash());
    // Each completion redraws its bar at 100 before endProgress, so the Standby bar reaches 100
    // twice, first from the progress event and then from the completion in a batch of two. Debug
    // calls are left out of the filter because the phase statistics have their own test.
    EXPECT_EQ(callsOf({"progress ", "endProgress", "show ", "say "}),
              (Calls{STANDBY_BAR + "40 queue 2", STANDBY_BAR + "100 queue 1", STANDBY_BAR + "100 queue 2",
                     "endProgress", "show " + expected::STANDBY_REBOOTING + "\n",
                     "show " + expected::STANDBY_REBOOTED + "\n", ACTIVE_BAR + "8 queue 3", ACTIVE_BAR + "56 queue 3",
                     ACTIVE_BAR + "100 queue 1", "endProgress", "show " + expected::ACTIVE_FLASH_COMPLETE + "\n"}));
    EXPECT_TRUE(supervision.done());
}

TEST_F(FlashSupervisionTest, InteractiveFlashGivesThePhaseStatisticsToTheDebugText)
{
    cvFlashSupervision supervision(contextFor(false, false), false);
    feed(supervision,
         {batch({{EVENT_FLASH_PROGRESS, 50}, {EVENT_FLASH_PROGRESS, 75}}), batch({{EVENT_FLASH_COMPLETE, 0}})});
    // The count is 3 because the completion is an event as well. The largest batch held 2 events,
    // and no time passes on the fixture's clock, so both durations are 0.
    EXPECT_EQ(callsOf({"progress ", "debug "}),
              (Calls{ACTIVE_BAR + "50 queue 2", ACTIVE_BAR + "75 queue 2", ACTIVE_BAR + "100 queue 1",
                     "debug " + expected::EVENT_AVERAGE + "   0" + expected::SECONDS + expected::EVENT_TIME + "   0" +
                         expected::SECONDS + expected::EVENT_COUNT + "   3\n" + expected::EVENT_QUEUE + "   2" +
                         expected::QUEUE_END}));
    EXPECT_EQ(recorder_->calls.back(), "log " + expected::ACTIVE_FLASH_COMPLETE);
}

TEST_F(FlashSupervisionTest, EventsAfterTheActiveCompletionAreNotHandled)
{
    cvFlashSupervision supervision(contextFor(false, true, false), false);
    // With no Standby present the phase starts closed. The Standby start behind the completion
    // would open it, so the last check of this test fails if the rest of the batch is handled.
    feed(supervision, {batch({{EVENT_FLASH_PROGRESS, 90},
                              {EVENT_FLASH_COMPLETE, 0},
                              {EVENT_STANDBY_FLASH_STARTED, 0},
                              {EVENT_FLASH_PROGRESS, 10},
                              {EVENT_STANDBY_FLASH_COMPLETE, 0}})});
    // Compares the complete recording, without a filter, so an extra call of whatever kind fails
    // the test.
    EXPECT_EQ(recorder_->calls,
              (Calls{"deployment af 90", "deployment afc", "log " + expected::ACTIVE_FLASH_COMPLETE}));
    EXPECT_TRUE(supervision.done());
    EXPECT_FALSE(supervision.standbyFlashing());
}

TEST_F(FlashSupervisionTest, RebootEventEndsTheSupervisionAndDropsTheRestOfTheBatch)
{
    cvFlashSupervision supervision(contextFor(false, true), false);
    // Reboot ends the supervision although no completion was seen, and does so without a line for
    // manager or log.
    feed(supervision, {batch({{EVENT_STANDBY_FLASH_PROGRESS, 20}, {EVENT_CV_REBOOT, 0}, {EVENT_FLASH_PROGRESS, 10}})});
    EXPECT_EQ(recorder_->calls, Calls{"deployment sf 20"});
    EXPECT_TRUE(supervision.done());
}

TEST_F(FlashSupervisionTest, HeartbeatsAndOtherEventsChangeNothing)
{
    cvFlashSupervision supervision(contextFor(false, true), false);
    // A failed Standby flash and an unknown code are ignored just like a heartbeat: no call, no
    // end, and the Standby phase stays open as it was at the start.
    feed(supervision,
         {batch({{EVENT_HEARTBEAT, 0}, {EVENT_FLASH_PENDING, 0}, {EVENT_STANDBY_FLASH_FAILED, 0}, {4200, 77}}),
          cvEventList{}});
    EXPECT_EQ(recorder_->calls, Calls{});
    EXPECT_FALSE(supervision.done());
    EXPECT_TRUE(supervision.standbyFlashing());
}

// Which events open and close the Standby phase, seen through what a
// following silence does.
struct PhaseCase {
    // GoogleTest appends it to the test's name, so it must be unique among the cases and free of
    // blanks and punctuation.
    const char* name;
    bool standbyPresent;
    // Handed over as a single batch before the silence. An empty list tests the starting phase by
    // itself.
    std::vector<std::pair<int, int>> events;
    bool silenceEnds;
};

// Adds the parameter to the fixture in a derived class, so that the tests above can go on using
// TEST_F without one.
class FlashSilenceTest : public FlashSupervisionTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(FlashSilenceTest, SilenceEndsTheFlashOnlyOutsideAStandbyPhase)
{
    const PhaseCase& c = GetParam();
    cvFlashSupervision supervision(contextFor(true, false, c.standbyPresent), false);
    cvEventList events;
    for (const auto& [code, value] : c.events)
        events.records.push_back(cvEventRecord{0, code, value});
    supervision.handleBatch(events);
    // Shows that whatever ends the supervision below is the silence and not one of the events.
    EXPECT_FALSE(supervision.done());
    supervision.handleSilence();
    EXPECT_EQ(supervision.done(), c.silenceEnds);
    EXPECT_EQ(supervision.standbyFlashing(), !c.silenceEnds);
}

// Completion and booting leave the Standby phase open, so a silence while that controller restarts
// is not taken for the end. The booted event and the events of the Active flash close it; in the
// last case Standby progress after Active progress opens it again.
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

// The whole flash on the emulated enclosure.
constexpr int WATCH_POLL_MS = 500;

// Short real timings; the heartbeats keep the event polls answered between the phases.
const char* const FAST = R"({"password": "secret", "timing": {"flashSteps": 2, "flashStepMs": 20,
    "standbyRebootMs": 50, "flashAnswerDelayMs": 1000, "rebootDelayMs": 0, "rebootDowntimeMs": 100,
    "heartbeatMs": 20})";

class FlashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // directory for its image.
        ASSERT_FALSE(dir_.path().empty());
        image_ = dir_.path() + "/image.bin";
        // The stream is a temporary, closed at the end of the statement, so the image is complete
        // on disk before a test uploads it.
        std::ofstream(image_, std::ios::binary) << imageBytes(ImageShape{});
    }

    // Discovers the enclosure and flashes the image; the calls of the flash alone are kept.
    int flash(ConnectedContext& run, bool intermediate)
    {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function returns an int. A failed discovery is therefore reported, but the flash is
        // still tried.
        EXPECT_EQ(discoverEnclosure(run.context, run.recorder, true), 0);
        // Without this the calls of the discovery would stand in front of those the tests compare.
        run.recorder.calls.clear();
        return flashImage(run.context, uploadImageOf(image_), intermediate);
    }

    // The calls of the kinds a deployment manager and a user follow, without the repeated progress figures.
    static Calls milestones(const RecordingReporter& recorder)
    {
        Calls chosen;
        for (const std::string& call : recorder.callsStartingWith({"say ", "report ", "deployment ", "log "})) {
            // The blank after the two letters matters: it drops "deployment sf 100" and
            // "deployment af 100" but keeps the steps "deployment sfc" and "deployment afc". The
            // number of figures depends on timing, so they cannot be part of a fixed list.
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
    // FAST leaves its outermost JSON object open, so each test has to close it, here with a bare
    // brace and elsewhere after adding faults. The tests also use different loopback addresses, so
    // emulators running side by side do not collide.
    EmulatorProcess emu("127.0.0.218", std::string(FAST) + "}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    ConnectedContext run("127.0.0.218");
    EXPECT_EQ(flash(run, false), 0) << ::testing::PrintToString(run.recorder.calls);
    // The order across the receivers is checked as well: the upload is finished before the manager
    // gets fs, and each manager's line comes before the log entry of the same step. The reboot is
    // announced last, after the Active completion.
    EXPECT_EQ(
        milestones(run.recorder),
        (Calls{"say " + expected::CHECKING_STATUS, "log " + expected::UPLOADING, "log " + expected::UPLOAD_FINISHED,
               "deployment fs", "say " + expected::STARTING_UPDATE, "log " + expected::STANDBY_FLASH_STARTED,
               "deployment sfc", "log " + expected::STANDBY_FLASH_COMPLETE, "deployment sr",
               "log " + expected::STANDBY_REBOOTING, "deployment sa", "log " + expected::STANDBY_REBOOTED,
               "log " + expected::ACTIVE_FLASH_STARTED, "deployment afc", "log " + expected::ACTIVE_FLASH_COMPLETE,
               "deployment ar", "say " + expected::REBOOTING}));
    // The figures removed by milestones() are checked here: upload, Standby and Active flash each
    // report 100 exactly once, although a controller may repeat itself between polls.
    EXPECT_EQ(run.recorder.callsStartingWith({"deployment ft 100 "}).size(), 1u);
    EXPECT_EQ(run.recorder.count("deployment sf 100"), 1);
    EXPECT_EQ(run.recorder.count("deployment af 100"), 1);
    // The flag is still set after a successful flash, so a caller must not read it as a sign that
    // the call is still running.
    EXPECT_TRUE(run.context.flashInProgress.load());
    EXPECT_FALSE(run.context.enclosure.fileToken.empty());
}

TEST_F(FlashTest, IntermediateImageGivesTheManagerNothing)
{
    EmulatorProcess emu("127.0.0.219", std::string(FAST) + "}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    ConnectedContext run("127.0.0.219");
    EXPECT_EQ(flash(run, true), 0) << ::testing::PrintToString(run.recorder.calls);
    // The intermediate flag suppresses the manager's lines of the whole flash, from the upload to
    // the reboot, not just those of the event supervision. The user is still told of the reboot.
    EXPECT_EQ(run.recorder.callsStartingWith({"deployment "}), Calls{});
    EXPECT_EQ(run.recorder.calls.back(), "say " + expected::REBOOTING);
    EXPECT_TRUE(run.context.flashInProgress.load());
}

TEST_F(FlashTest, RefusedFlashRequestEndsTheFlashWithItsError)
{
    const struct {
        const char* name;
        const char* address;
        // A fragment of JSON placed inside the faults array, so it may hold several objects
        // separated by commas. This one refuses both forms of the flash request, and the result is
        // the same whichever is sent.
        const char* fault;
        // The controller's own fault code is expected back as the return value of the flash.
        int status;
        Calls last; // the calls from the upload's end on
    } cases[] = {
        {"flash refused",
         "127.0.0.221",
         R"({"operation": "flashCvRom", "kind": "controllerFault", "code": 14, "text": "flash refused"},
            {"operation": "flashCvRomEnhanced", "kind": "controllerFault", "code": 14, "text": "flash refused"})",
         14,
         {"log " + expected::UPLOAD_FINISHED, "deployment fs", "say " + expected::STARTING_UPDATE,
          "report 14 flash refused"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bracket closes the faults array and the brace the object that FAST left open.
        EmulatorProcess emu(c.address, std::string(FAST) + R"(, "faults": [)" + c.fault + "]}");
        ASSERT_TRUE(emu.ready()) << emu.log();
        ConnectedContext run(c.address);
        EXPECT_EQ(flash(run, false), c.status);
        const Calls calls = milestones(run.recorder);
        // Guards the iterator arithmetic below: with fewer calls than expected, end() minus that
        // number would lie before begin().
        ASSERT_GE(calls.size(), c.last.size()) << ::testing::PrintToString(calls);
        EXPECT_EQ(Calls(calls.end() - static_cast<std::ptrdiff_t>(c.last.size()), calls.end()), c.last);
        // The image reached the controller: a flash may be under way whatever came after.
        EXPECT_TRUE(run.context.flashInProgress.load());
    }
}

TEST_F(FlashTest, UploadRefusedEndsBeforeAnyFlash)
{
    // The fault hits the upload, one step earlier than in the test above. There is then no entry
    // for a finished upload and no fs for the manager.
    EmulatorProcess emu("127.0.0.222", std::string(FAST) + R"(, "faults": [
        {"operation": "uploadFile", "kind": "controllerFault", "code": 16, "text": "too large"}]})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    ConnectedContext run("127.0.0.222");
    EXPECT_EQ(flash(run, false), 16);
    EXPECT_EQ(milestones(run.recorder),
              (Calls{"say " + expected::CHECKING_STATUS, "log " + expected::UPLOADING, "report 16 too large"}));
    // The counterpart of the refused flash request: there the image had arrived and the flag was
    // set, here it had not and the flag stays clear.
    EXPECT_FALSE(run.context.flashInProgress.load());
}

TEST(FlashInProgress, SeenInTheEventsOfARunningFlash)
{
    // The emulator starts with a flash already running, and its frequent steps supply the events
    // the watch looks for.
    EmulatorProcess emu("127.0.0.223", R"({"password": "secret", "flashRunningAtStartMs": 600000,
        "timing": {"flashSteps": 100, "flashStepMs": 50}})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    ConnectedContext run("127.0.0.223");
    ASSERT_EQ(discoverEnclosure(run.context, run.recorder, true), 0);
    EXPECT_TRUE(checkFlashInProgress(run.context, 10));
    // 21 pauses would be the full watch of 10 seconds, as the next test shows. Fewer prove that
    // the watch ended when it saw the flash.
    EXPECT_LT(run.clock.sleepsOf(WATCH_POLL_MS), 21);
}

TEST(FlashInProgress, NotSeenAfterWatchingTheWholeTime)
{
    // Heartbeats keep arriving while no flash runs, so the watch has to tell them from the events
    // of a flash and not just notice that something came.
    EmulatorProcess emu("127.0.0.224", R"({"password": "secret", "timing": {"heartbeatMs": 20}})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    ConnectedContext run("127.0.0.224");
    ASSERT_EQ(discoverEnclosure(run.context, run.recorder, true), 0);
    EXPECT_FALSE(checkFlashInProgress(run.context, 10));
    // From 0 to 10 seconds inclusive, half a second apart.
    EXPECT_EQ(run.clock.sleepsOf(WATCH_POLL_MS), 21);
}

} // namespace
