// The handling of the controller's events during a flash, driven by prepared
// batches: console bars, deployment-manager lines, log entries and the end of
// the supervision, as the calls the procedure makes on its reporter.
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/Console.h"
#include "protocol/EventCodes.h"
#include "support/FastClock.h"
#include "support/RecordingReporter.h"
#include "update/FlashSupervision.h"
#include "update/UpdateContext.h"

namespace {

using Calls = std::vector<std::string>;

// Keeps the order of the pairs, which matters because a batch is handled event by event and can
// end the supervision halfway. The first field of a record is 0 throughout these tests.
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
    // The grouping is part of the test: the queue figure on an interactive bar is the size of the
    // batch. The 40 arrives in a batch of two and shows queue 2, the 100 arrives alone and shows
    // queue 1.
    return {batch({{EVENT_STANDBY_FLASH_STARTED, 0}, {EVENT_STANDBY_FLASH_PROGRESS, 40}}),
            batch({{EVENT_STANDBY_FLASH_PROGRESS, 100}}),
            batch({{EVENT_STANDBY_FLASH_COMPLETE, 0}, {EVENT_STANDBY_FLASH_BOOTING, 0}}),
            batch({{EVENT_STANDBY_FLASH_BOOTED, 0}}),
            batch({{EVENT_FLASH_STARTED, 0}, {EVENT_FLASH_PROGRESS, 8}, {EVENT_FLASH_PROGRESS, 56}}),
            batch({{EVENT_FLASH_COMPLETE, 0}})};
}

// Six of the ten events leave a log line; the four progress events leave none. The double and
// trailing blanks belong to the texts and are compared too.
const Calls TWO_CONTROLLER_LOG = {
    "log Updating Standby CV firmware ...",        "log Standby CV update complete ...",
    "log Rebooting Standby CV, please wait  ... ", "log Standby CV rebooted  ",
    "log Updating Active CV firmware ...",         "log Active CV update complete ...",
};

// Eight lines from ten events: the two start events give the manager nothing, and the completion
// of the Active controller gives afc without a further af 100.
const Calls TWO_CONTROLLER_DEPLOYMENT = {"deployment sf 40", "deployment sf 100", "deployment sfc",   "deployment sr",
                                         "deployment sa",    "deployment af 8",   "deployment af 56", "deployment afc"};

// What the console shows of a call: everything but the log and the deployment manager's lines.
const std::initializer_list<std::string> CONSOLE_CALLS = {"progress ", "endProgress", "show ", "debug ", "say "};

class FlashSupervisionTest : public ::testing::Test {
protected:
    // A context whose reporter records in the output mode the options give, on a clock that stands still.
    cvUpdateContext& contextFor(bool silent, bool deployment, bool standbyPresent = true)
    {
        // These options choose the output mode of the reporter and nothing else. The context
        // itself is built on settings_, which keeps its defaults.
        cvSettings options;
        options.silent = silent;
        options.deploymentMode = deployment;
        // A second call replaces recorder and context, so a reference from an earlier call must no
        // longer be used. The loop over modes keeps to this by creating its supervision anew in
        // each round.
        recorder_ = std::make_unique<RecordingReporter>(outputModeFor(options));
        context_ = std::make_unique<cvUpdateContext>(settings_, *recorder_);
        context_->clock = &clock_;
        context_->enclosure.standbyPresent = standbyPresent;
        return *context_;
    }

    void feed(cvFlashSupervision& supervision, const std::vector<cvEventList>& batches)
    {
        for (const cvEventList& b : batches)
            supervision.handleBatch(b);
    }

    Calls callsOf(std::initializer_list<std::string> prefixes) const { return recorder_->callsStartingWith(prefixes); }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // context goes before the recorder, clock and settings it was given.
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

// Silence applies to the console, not to the manager. The progress event also gives its line
// without a start event before it.
TEST_F(FlashSupervisionTest, DeploymentLinesAppearAlsoWhenSilent)
{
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
    // The supervision calls the reporter for the manager's lines whatever the output mode, and the
    // recorder notes the call. That is why the first mode, which is not a deployment mode, still
    // expects them.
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
    // A completion event first draws the bar at 100 with the size of its own batch, then ends it;
    // hence the second Standby bar of 100, now with queue 2. The Standby completion text goes to
    // the log alone, while the Active one is also shown.
    EXPECT_EQ(
        callsOf({"progress ", "endProgress", "show ", "say "}),
        (Calls{"progress Updating Standby CV: 40 queue 2", "progress Updating Standby CV: 100 queue 1",
               "progress Updating Standby CV: 100 queue 2", "endProgress",
               "show Rebooting Standby CV, please wait  ... \n", "show Standby CV rebooted  \n",
               "progress Updating Active CV:  8 queue 3", "progress Updating Active CV:  56 queue 3",
               "progress Updating Active CV:  100 queue 1", "endProgress", "show Active CV update complete ...\n"}));
    EXPECT_TRUE(supervision.done());
}

TEST_F(FlashSupervisionTest, InteractiveFlashGivesThePhaseStatisticsToTheDebugText)
{
    cvFlashSupervision supervision(contextFor(false, false), false);
    feed(supervision,
         {batch({{EVENT_FLASH_PROGRESS, 50}, {EVENT_FLASH_PROGRESS, 75}}), batch({{EVENT_FLASH_COMPLETE, 0}})});
    // The completion counts as an event, so two progress events and one completion make 3. The
    // larger of the two batches gives the maximum queue of 2, and the clock that stands still
    // gives 0 seconds.
    EXPECT_EQ(callsOf({"progress ", "debug "}),
              (Calls{"progress Updating Active CV:  50 queue 2", "progress Updating Active CV:  75 queue 2",
                     "progress Updating Active CV:  100 queue 1",
                     "debug   Average time between events:    0 secs.\n"
                     "  Time lapsed for this task  :    0 secs.\n"
                     "  Total number of events     :    3\n"
                     "  Maximum queue size         :    2 \n\n"}));
    EXPECT_EQ(recorder_->calls.back(), "log Active CV update complete ...");
}

TEST_F(FlashSupervisionTest, EventsAfterTheActiveCompletionAreNotHandled)
{
    cvFlashSupervision supervision(contextFor(false, true, false), false);
    // The three events after the completion sit in the same batch, so the handling has to stop
    // inside it. Had the Standby start been handled, standbyFlashing() would be true again.
    feed(supervision, {batch({{EVENT_FLASH_PROGRESS, 90},
                              {EVENT_FLASH_COMPLETE, 0},
                              {EVENT_STANDBY_FLASH_STARTED, 0},
                              {EVENT_FLASH_PROGRESS, 10},
                              {EVENT_STANDBY_FLASH_COMPLETE, 0}})});
    EXPECT_EQ(recorder_->calls, (Calls{"deployment af 90", "deployment afc", "log Active CV update complete ..."}));
    EXPECT_TRUE(supervision.done());
    EXPECT_FALSE(supervision.standbyFlashing());
}

TEST_F(FlashSupervisionTest, RebootEventEndsTheSupervisionAndDropsTheRestOfTheBatch)
{
    cvFlashSupervision supervision(contextFor(false, true), false);
    // The reboot event produces no call of its own, neither a manager's line nor a log entry; it
    // just ends the supervision before the progress of 10 is reached.
    feed(supervision, {batch({{EVENT_STANDBY_FLASH_PROGRESS, 20}, {EVENT_CV_REBOOT, 0}, {EVENT_FLASH_PROGRESS, 10}})});
    EXPECT_EQ(recorder_->calls, Calls{"deployment sf 20"});
    EXPECT_TRUE(supervision.done());
}

TEST_F(FlashSupervisionTest, HeartbeatsAndOtherEventsChangeNothing)
{
    cvFlashSupervision supervision(contextFor(false, true), false);
    // A present Standby controller means its phase is open from the start. That standbyFlashing()
    // still holds at the end shows that not even the failure event closes it. The empty list
    // covers a poll without events.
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
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    bool standbyPresent;
    std::vector<std::pair<int, int>> events;
    // Also gives the expected phase: standbyFlashing() must be its opposite after the silence.
    bool silenceEnds;
};

class FlashSilenceTest : public FlashSupervisionTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(FlashSilenceTest, SilenceEndsTheFlashOnlyOutsideAStandbyPhase)
{
    const PhaseCase& c = GetParam();
    cvFlashSupervision supervision(contextFor(true, false, c.standbyPresent), false);
    cvEventList events;
    for (const auto& [code, value] : c.events)
        events.records.push_back(cvEventRecord{0, code, value});
    supervision.handleBatch(events);
    // The events alone must not end the supervision in any case, otherwise the check after the
    // silence would prove nothing.
    EXPECT_FALSE(supervision.done());
    supervision.handleSilence();
    EXPECT_EQ(supervision.done(), c.silenceEnds);
    EXPECT_EQ(supervision.standbyFlashing(), !c.silenceEnds);
}

// The Standby phase opens with a present partner or with a Standby event, even when no partner was
// found. It outlasts completion and booting, because the controller is still restarting. Its
// booted event or an event of the Active flash closes it, and later Standby progress opens it
// again.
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
