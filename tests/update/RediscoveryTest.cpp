// Finding the controllers again after a flash: how each kind of answer, or
// its absence, ends the attempts, with the console kept quiet meanwhile.
#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <vector>

#include "app/Status.h"
#include "support/ConnectedContext.h"
#include "support/TestSupport.h"
#include "update/Rediscovery.h"

namespace {

constexpr int RETRY_PAUSE_MS = 15000;
// The last attempt is not followed by a pause, so a run that uses them all sleeps 39 times, 585
// seconds in total.
constexpr int ATTEMPTS = 40;

// Names no controllers, and the BothBack case relies on the emulator then showing an active and a
// standby one.
const char* const TWO_CONTROLLERS = R"({"password": "secret"})";
const char* const LONE_ACTIVE = R"({"password": "secret", "controllers": [{"bay": 1, "role": "ACTIVE"}]})";

// Console calls that a quiet rediscovery must never make.
const std::initializer_list<std::string> CONSOLE_CALLS = {"say ",      "show ",       "report ",
                                                          "progress ", "deployment ", "debug "};

// One row for each way the attempts can end. StandbyMissing and NobodyAnswers use up all the
// attempts, while the others end on the first one, without a pause.
struct OutcomeCase {
    const char* name;
    const char* address;
    const char* scenario; // null: nothing listens
    // The password used to log in. The scenarios accept "secret", so "changed" plays a password
    // that was altered during the update.
    std::string password;
    // Decides how a lone active controller is judged: the same scenario ends as BACK when no
    // standby is expected and as STANDBY_MISSING when one is.
    bool standbyExpected;
    Rediscovery outcome;
    int pauses;  // the 15-second pauses between attempts
    // Logged for each attempt that gets no answer, the last one included, hence 40 lines against
    // 39 pauses. A missing standby logs none, because the active controller did answer.
    int retries; // "Retrying connection" log lines
};

class RediscoveryTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(RediscoveryTest, EndsAsTheControllersAnswer)
{
    const OutcomeCase& c = GetParam();
    // Declared outside the if so that the emulator keeps running until the test ends. It stays
    // null for the case where nothing listens.
    std::unique_ptr<EmulatorProcess> emu;
    if (c.scenario != nullptr) {
        emu = std::make_unique<EmulatorProcess>(c.address, c.scenario);
        ASSERT_TRUE(emu->ready()) << emu->log();
    }
    // Interactive mode, so that the empty list of console calls checked below cannot be put down
    // to a silent output mode.
    ConnectedContext run(c.address, OutputMode::Interactive);
    run.settings.password = c.password;
    EXPECT_EQ(rediscoverControllers(run.context, c.standbyExpected), c.outcome);
    EXPECT_EQ(run.clock.sleepsOf(RETRY_PAUSE_MS), c.pauses);
    EXPECT_EQ(run.recorder.count("log Retrying connection to Corvanel ..."), c.retries);
    // Comparing with an empty list, not a count, makes a failure print the calls that were made.
    EXPECT_EQ(run.recorder.callsStartingWith(CONSOLE_CALLS), std::vector<std::string>{});
}

// The function at the end turns each case name into the test's suffix. GoogleTest requires these
// names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RediscoveryTest,
    ::testing::Values(OutcomeCase{"BothBack", "127.0.0.195", TWO_CONTROLLERS, "secret", true, Rediscovery::BACK, 0, 0},
                      OutcomeCase{"LoneActiveBackWithoutStandbyBefore", "127.0.0.196", LONE_ACTIVE, "secret", false,
                                  Rediscovery::BACK, 0, 0},
                      OutcomeCase{"StandbyMissing", "127.0.0.197", LONE_ACTIVE, "secret", true,
                                  Rediscovery::STANDBY_MISSING, ATTEMPTS - 1, 0},
                      OutcomeCase{"PasswordRefusedAtOnce", "127.0.0.198", TWO_CONTROLLERS, "changed", true,
                                  Rediscovery::PASSWORD_REFUSED, 0, 0},
                      // Nothing listens on this address.
                      OutcomeCase{"NobodyAnswers", "127.0.0.199", nullptr, "secret", true, Rediscovery::ACTIVE_MISSING,
                                  ATTEMPTS - 1, ATTEMPTS}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST(Rediscovery, UnusableCaFileEndsTheAttemptsAtOnce)
{
    TemporaryDirectory dir;
    // With an empty path the file below would be written to the root directory.
    ASSERT_FALSE(dir.path().empty());
    const std::string caFile = dir.path() + "/ca.pem";
    // The file exists but holds no certificate. The unnamed stream is closed at the end of this
    // statement, so the text is on disk before the context is given the path.
    std::ofstream(caFile) << "no certificate here\n";
    EmulatorProcess emu("127.0.0.195", TWO_CONTROLLERS);
    ASSERT_TRUE(emu.ready()) << emu.log();
    ConnectedContext run("127.0.0.195", OutputMode::Interactive, caFile);
    // Address, scenario and password match the BothBack case, so the CA file alone makes the
    // difference. Another attempt would read the same file, hence no pause.
    EXPECT_EQ(rediscoverControllers(run.context, true), Rediscovery::UNVERIFIED);
    EXPECT_EQ(run.clock.sleepsOf(RETRY_PAUSE_MS), 0);
}

TEST(Rediscovery, FailureTexts)
{
    // EXPECT_STREQ compares the characters, where EXPECT_EQ on two C strings would compare
    // pointers.
    EXPECT_STREQ(rediscoveryFailureText(Rediscovery::PASSWORD_REFUSED),
                 "The password has been changed during update. Manual CV reset may be required.");
    EXPECT_STREQ(rediscoveryFailureText(Rediscovery::STANDBY_MISSING),
                 "Standby CV is not responding after reboot.\nPlease check the CV manually and reboot if needed.");
    EXPECT_STREQ(rediscoveryFailureText(Rediscovery::ACTIVE_MISSING),
                 "Active CV is not responding after reboot.\nThis could be due to the CV obtaining a new DHCP IP "
                 "address.\nPlease check the CV manually and reboot if needed.");
}

TEST(Rediscovery, ResetForgetsTheSessionButKeepsTheControllerEntries)
{
    cvSettings settings;
    RecordingReporter recorder(OutputMode::Silent);
    cvUpdateContext context(settings, recorder);
    // A reference, so the checks after the reset read the context's own record and not a copy.
    EnclosureRecord& e = context.enclosure;
    e.loggedInBay = 1;
    e.activeBay = 1;
    e.standbyBay = 2;
    e.standbyPresent = true;
    e.rackName = "Rack-01";
    e.fileToken = "token";
    e.info[1].fwVersion = "3.50";
    context.enhancedFlash = true;
    // A restart is already pending in new statistics, so the flag is cleared first. Otherwise the
    // check below would pass even if resetDiscovery left it alone.
    context.statistics.restartPending = false;
    context.statistics.eventCount = 4;
    resetDiscovery(context);
    EXPECT_EQ(e.loggedInBay, 0);
    EXPECT_EQ(e.activeBay, 0);
    EXPECT_EQ(e.standbyBay, 0);
    EXPECT_FALSE(e.standbyPresent);
    EXPECT_EQ(e.rackName, "");
    EXPECT_EQ(e.fileToken, "");
    EXPECT_EQ(e.info[1].fwVersion, "3.50") << "a bay that does not answer keeps what it said before";
    EXPECT_FALSE(context.enhancedFlash);
    EXPECT_TRUE(context.statistics.restartPending);
    EXPECT_EQ(context.statistics.eventCount, 4) << "counted again from the next event only";
}

} // namespace
