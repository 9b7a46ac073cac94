// Discovery of an enclosure played by the emulated controller, and finding
// the controllers again after a flash: how each kind of answer, or its
// absence, ends the attempts, with the console kept quiet meanwhile.
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/Application.h"
#include "base/Status.h"
#include "support/ConnectedContext.h"
#include "support/EmulatorProcess.h"
#include "support/ExpectedTexts.h"
#include "support/TestSupport.h"
#include "update/Discovery.h"

namespace {

// Tests start an emulator, build the application with connect(), run discover(), then check the
// returned status, `console`, log() and the enclosure record. Every application made in one test
// writes to the same cv.log in the scratch directory, so counts of log lines span them.
class DiscoveryTest : public ScratchDirectory {
protected:
    // An application object set up as the run sequence leaves it before discovery.
    std::unique_ptr<cvUpgrade> connect(const std::string& address, const std::string& password = "secret")
    {
        // The settings are filled in before the client is created. A test that changes the CA file
        // afterwards has to drop this client and create another.
        auto app = std::make_unique<cvUpgrade>();
        app->settings.userName = "admin";
        app->settings.password = password;
        app->settings.target = address;
        app->settings.caFile = EmulatorProcess::caFile();
        app->settings.logPath = dir_ + "/cv.log";
        app->context().upgradePath = std::make_unique<UpgradePath>();
        // EXPECT rather than ASSERT, because a fatal assertion can return only from a void
        // function.
        EXPECT_TRUE(app->createCommandClient());
        return app;
    }

    // Discovers, and keeps what reached the console in `console`.
    int discover(cvUpgrade& app, bool reportLoginFailure = true)
    {
        // The status is held until the capture has ended, so that the capture is closed before any
        // assertion runs. Each call replaces the previous content of `console`.
        testing::internal::CaptureStdout();
        const int status = app.discoverEnclosure(reportLoginFailure);
        console = testing::internal::GetCapturedStdout();
        return status;
    }

    // Reads the file afresh on each call, so lines written since the last call are seen. A log
    // that does not exist reads as empty text.
    std::string log() const
    {
        std::ifstream in(dir_ + "/cv.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The search resumes one character after each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    static int occurrences(const std::string& text, const std::string& part)
    {
        int count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

    std::string console;
};

// A single member without braces, so that the cases can add members after it. It matches the
// default password of connect().
const char* const SECRET = R"("password": "secret")";

struct RoleCase {
    const char* name;
    const char* address;
    std::string scenario;
    // Expected bay numbers; 0 means that no controller was recorded in that role.
    int loggedInBay, activeBay, standbyBay;
};

TEST_F(DiscoveryTest, ClassifiesTheControllersByRole)
{
    // The first case names no controllers and so relies on the emulator's own pair, Active in bay
    // 1 and Standby in bay 2. In the last case the Standby is not recorded either: with its
    // partner in transition both role bays stay 0, though the session is on bay 1.
    const RoleCase cases[] = {
        {"Active in bay 1", "127.0.0.80", std::string("{") + SECRET + "}", 1, 1, 2},
        {"Active in bay 2, session on it", "127.0.0.81",
         std::string("{") + SECRET + R"(, "answeringBay": 2, "controllers": [
             {"bay": 1, "role": "STANDBY", "fwVersion": "3.40"}, {"bay": 2, "role": "ACTIVE", "fwVersion": "3.60"}]})",
         2, 2, 1},
        {"single controller in bay 2", "127.0.0.82",
         std::string("{") + SECRET + R"(, "answeringBay": 2, "controllers": [{"bay": 2, "role": "ACTIVE"}]})", 2, 2, 0},
        {"Standby in bay 1, bay 2 in transition", "127.0.0.83", std::string("{") + SECRET + R"(, "controllers": [
             {"bay": 1, "role": "STANDBY"}, {"bay": 2, "role": "TRANSITION"}]})",
         1, 0, 0},
    };
    for (const RoleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatorProcess emu(c.address, c.scenario);
        ASSERT_TRUE(emu.ready()) << emu.log();
        auto app = connect(c.address);
        // Success means that the questions were answered, not that an Active was found: the
        // transition case also expects 0.
        EXPECT_EQ(discover(*app), 0) << console;
        const EnclosureRecord& e = app->context().enclosure;
        EXPECT_EQ(e.loggedInBay, c.loggedInBay);
        EXPECT_EQ(e.activeBay, c.activeBay);
        EXPECT_EQ(e.standbyBay, c.standbyBay);
        // The flag and the bay number must agree, since both say whether there is a Standby.
        EXPECT_EQ(e.standbyPresent, c.standbyBay != 0);
        EXPECT_EQ(e.rackName, "Rack-01");
        EXPECT_EQ(console, "");
        EXPECT_EQ(log().find("ROLLKIT_CV_ERR"), std::string::npos) << log();
    }
}

TEST_F(DiscoveryTest, FillsTheBayEntriesAndVersionCodes)
{
    // The entries are indexed by bay number, so bay 1 is at index 1. The rack name holds
    // characters that markup would escape, and must arrive as written.
    EmulatorProcess emu("127.0.0.84", std::string("{") + SECRET + R"(, "rackName": "R&D <7>", "controllers": [
        {"bay": 1, "role": "ACTIVE", "fwVersion": "3.60", "serialNumber": "SN-A", "boardType": 12},
        {"bay": 2, "role": "STANDBY", "fwVersion": "2.5", "network": {"ipAddress": "10.1.1.2", "linkActive": false}}]})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    auto app = connect("127.0.0.84");
    app->context().enclosure.info[2].fwVersionCode = 0x123; // a short version text leaves the code alone
    ASSERT_EQ(discover(*app), 0) << console;
    const EnclosureRecord& e = app->context().enclosure;
    EXPECT_EQ(e.rackName, "R&D <7>");
    EXPECT_EQ(e.info[1].fwVersion, "3.60");
    // The digits of the version become hexadecimal digits: "3.60" gives 0x360, not decimal 360.
    // "2.5" has one digit too few, so bay 2 keeps the 0x123 set above.
    EXPECT_EQ(e.info[1].fwVersionCode, 0x360);
    EXPECT_EQ(e.info[1].serialNumber, "SN-A");
    EXPECT_TRUE(e.info[1].youAreHere);
    EXPECT_FALSE(e.info[2].youAreHere);
    EXPECT_EQ(e.info[2].fwVersionCode, 0x123);
    EXPECT_EQ(e.status[1].cvRole, CV_ROLE_ACTIVE);
    EXPECT_EQ(e.status[2].cvRole, CV_ROLE_STANDBY);
    EXPECT_EQ(e.network[2].ipAddress, "10.1.1.2");
    EXPECT_FALSE(e.network[2].linkActive);
}

TEST_F(DiscoveryTest, ReportsAFailureOfTheSessionsOwnBayOnce)
{
    // The login asks the session's bay for its status first; discovery's own question is the second.
    EmulatorProcess emu("127.0.0.85", std::string("{") + SECRET + R"(, "faults": [
        {"operation": "getCvStatus", "bay": 1, "occurrence": 2, "kind": "controllerFault", "code": 77,
         "text": "status unavailable"}]})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    auto app = connect("127.0.0.85");
    const int status = discover(*app);
    EXPECT_EQ(status, 77);
    EXPECT_EQ(occurrences(console, "Error: 77: status unavailable"), 1) << console;
    EXPECT_EQ(occurrences(log(), "ROLLKIT_CV_ERR:77:status unavailable"), 1) << log();
    // The line before counts this error, this one counts errors of any code; together they show
    // that the failure was logged once and nothing else was logged as an error.
    EXPECT_EQ(occurrences(log(), "ROLLKIT_CV_ERR"), 1) << log();
    EXPECT_EQ(exitStatusFor(status), 165) << "a controller error passed on";
}

TEST_F(DiscoveryTest, GoesOnSilentlyPastPartnerFailuresAndCodes31And148)
{
    // The partner cases lose the Standby, so standbyBay is 0 although the controller is there.
    // Codes 31 and 148 count as accepted answers even from the session's own bay, so the third
    // case still finds the Standby in bay 2.
    const struct {
        const char* name;
        const char* address;
        const char* faults;
        int standbyBay; // a skipped partner is not classified
    } cases[] = {
        {"partner fails getCvInfo", "127.0.0.86",
         R"({"operation": "getCvInfo", "bay": 2, "kind": "controllerFault", "code": 77})", 0},
        {"partner fails getCvNetworkInfo", "127.0.0.87",
         R"({"operation": "getCvNetworkInfo", "bay": 2, "kind": "controllerFault", "code": 77})", 0},
        {"own bay answers 31, rack name 148", "127.0.0.88",
         R"({"operation": "getCvNetworkInfo", "bay": 1, "kind": "controllerFault", "code": 31, "text": "busy"},
            {"operation": "getRackName", "kind": "controllerFault", "code": 148, "text": "no rack"})",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatorProcess emu(c.address, std::string("{") + SECRET + R"(, "faults": [)" + c.faults + "]}");
        ASSERT_TRUE(emu.ready()) << emu.log();
        auto app = connect(c.address);
        EXPECT_EQ(discover(*app), 0) << console;
        EXPECT_EQ(app->context().enclosure.activeBay, 1);
        EXPECT_EQ(app->context().enclosure.standbyBay, c.standbyBay);
        EXPECT_EQ(console, "");
        // Skipped failures leave no trace in the log either, not just on the console.
        EXPECT_EQ(log().find("ROLLKIT_CV_ERR"), std::string::npos) << log();
    }
}

TEST_F(DiscoveryTest, RefusedLoginIsReportedOnlyWhenAsked)
{
    EmulatorProcess emu("127.0.0.89", std::string("{") + SECRET + "}");
    ASSERT_TRUE(emu.ready()) << emu.log();

    auto reported = connect("127.0.0.89", "wrong");
    const int status = discover(*reported, true);
    EXPECT_EQ(status, 150);
    EXPECT_NE(console.find("Error: 150: "), std::string::npos) << console;
    EXPECT_EQ(occurrences(log(), "ROLLKIT_CV_ERR:150:"), 1) << log();
    EXPECT_EQ(exitStatusFor(status), 160);

    auto quiet = connect("127.0.0.89", "wrong");
    // Silence changes the reporting alone: the caller still gets 150 and can act on it.
    EXPECT_EQ(discover(*quiet, false), 150);
    EXPECT_EQ(console, "");
    // Still 1, which is the line of the first attempt: both applications share the log file, and
    // the quiet one added nothing.
    EXPECT_EQ(occurrences(log(), "ROLLKIT_CV_ERR:150:"), 1) << log();
}

TEST_F(DiscoveryTest, UnreachableControllerGives4101)
{
    // Nothing listens on this address.
    auto app = connect("127.0.0.90");
    const int status = discover(*app);
    // Three numbers describe one failure: 1013 is what the console and the log show, 4101 is the
    // status of the step, and 101 is the exit status made from it.
    EXPECT_EQ(status, 4101);
    EXPECT_NE(console.find("Error: 1013: " + expected::UNREACHABLE_MESSAGE), std::string::npos) << console;
    EXPECT_NE(log().find("ROLLKIT_CV_ERR:1013:"), std::string::npos) << log();
    EXPECT_EQ(exitStatusFor(status), 101);
}

TEST_F(DiscoveryTest, UnverifiedCertificateIsACommandLayerFailure)
{
    EmulatorProcess emu("127.0.0.91", std::string("{") + SECRET + "}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    auto app = connect("127.0.0.91");
    // connect() made this client with the emulator's CA file, so it is replaced once that setting
    // is cleared.
    app->context().client.reset();
    app->settings.caFile.clear(); // the system's CAs did not sign the emulator's certificate
    ASSERT_TRUE(app->createCommandClient());
    // Not 4101: a controller that answers with an unverified certificate is kept apart from one
    // that cannot be reached.
    EXPECT_EQ(discover(*app), 4166);
    EXPECT_NE(console.find("Error: 1017: " + expected::IDENTITY_UNVERIFIED_MESSAGE), std::string::npos) << console;
}

TEST_F(DiscoveryTest, SessionOnTheStandbyIsRefusedAfterTheSummary)
{
    EmulatorProcess emu("127.0.0.92", std::string("{") + SECRET + R"(, "answeringBay": 2})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    auto app = connect("127.0.0.92");
    // Discovery itself accepts a session on the Standby; the refusal comes from showEnclosure().
    ASSERT_EQ(discover(*app), 0) << console;
    EXPECT_EQ(app->context().enclosure.loggedInBay, 2);
    EXPECT_EQ(app->context().enclosure.activeBay, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(app->showEnclosure(), 4162);
    const std::string shown = testing::internal::GetCapturedStdout();
    const auto summaryAt = shown.find(expected::ENCLOSURE_HEAD + "\n");
    const auto refusalAt = shown.find("Error: 4162: " + expected::NOT_ON_ACTIVE_MESSAGE);
    // Both positions are checked before they are compared, because npos is the largest value and
    // would make the order meaningless.
    ASSERT_NE(summaryAt, std::string::npos) << shown;
    ASSERT_NE(refusalAt, std::string::npos) << shown;
    EXPECT_LT(summaryAt, refusalAt);
    EXPECT_NE(shown.find(expected::STANDBY_SECTION + "Bay Number: 2\n"), std::string::npos) << shown;
    EXPECT_NE(log().find("ROLLKIT_CV_ERR:4162:" + expected::NOT_ON_ACTIVE_MESSAGE), std::string::npos);

    // Quiet modes refuse just the same without the summary.
    app->settings.deploymentMode = true;
    // The output mode is held apart from the settings, so it is worked out again after the change.
    app->outputMode = outputModeFor(app->settings);
    testing::internal::CaptureStdout();
    EXPECT_EQ(app->showEnclosure(), 4162);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Finding the controllers again after a flash.
constexpr int RETRY_PAUSE_MS = 15000;
// Pauses fall between attempts, so 40 attempts make 39 pauses, or 585 seconds on the test's clock.
constexpr int ATTEMPTS = 40;

// Whole scenarios, unlike SECRET, which is one member to build on.
const char* const TWO_CONTROLLERS = R"({"password": "secret"})";
const char* const LONE_ACTIVE = R"({"password": "secret", "controllers": [{"bay": 1, "role": "ACTIVE"}]})";

// Console calls that a quiet rediscovery must never make.
const std::initializer_list<std::string> QUIET_FORBIDDEN_CALLS = {"say ",      "show ",       "report ",
                                                                  "progress ", "deployment ", "debug "};

struct OutcomeCase {
    const char* name;
    const char* address;
    const char* scenario; // null: nothing listens
    std::string password;
    // Decides what a lone Active means: with false it is BACK, with true the attempts go on until
    // STANDBY_MISSING.
    bool standbyExpected;
    Rediscovery outcome;
    int pauses;  // the 15-second pauses between attempts
    int retries; // "Retrying connection" log lines
};

class RediscoveryTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(RediscoveryTest, EndsAsTheControllersAnswer)
{
    const OutcomeCase& c = GetParam();
    // Declared outside the branch so that the emulator lives until the test ends; it stays null
    // when nobody is to answer.
    std::unique_ptr<EmulatorProcess> emu;
    if (c.scenario != nullptr) {
        emu = std::make_unique<EmulatorProcess>(c.address, c.scenario);
        ASSERT_TRUE(emu->ready()) << emu->log();
    }
    // Interactive is the mode in which the console would show hints, so the silence checked below
    // has to come from the rediscovery itself.
    ConnectedContext run(c.address, OutputMode::Interactive);
    // Set after the context is built and still used, since the login happens during the
    // rediscovery.
    run.settings.password = c.password;
    EXPECT_EQ(rediscoverControllers(run.context, c.standbyExpected), c.outcome);
    EXPECT_EQ(run.clock.sleepsOf(RETRY_PAUSE_MS), c.pauses);
    EXPECT_EQ(run.recorder.count("log " + expected::RETRYING), c.retries);
    EXPECT_EQ(run.recorder.callsStartingWith(QUIET_FORBIDDEN_CALLS), std::vector<std::string>{});
}

// Pauses and retry lines differ on purpose. With the Standby missing the Active answers each time,
// so there are 39 pauses and no retry line; with nobody answering, each of the 40 attempts logs
// one, the last included. A refused password ends the attempts at once, with 0 of both. The case
// names become test names, so they may hold only letters, digits and underscores.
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
    ASSERT_FALSE(dir.path().empty());
    const std::string caFile = dir.path() + "/ca.pem";
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the context is given its path.
    std::ofstream(caFile) << "no certificate here\n";
    // The emulator runs and the password is right, which leaves the CA file as the reason for the
    // outcome.
    EmulatorProcess emu("127.0.0.195", TWO_CONTROLLERS);
    ASSERT_TRUE(emu.ready()) << emu.log();
    ConnectedContext run("127.0.0.195", OutputMode::Interactive, caFile);
    EXPECT_EQ(rediscoverControllers(run.context, true), Rediscovery::UNVERIFIED);
    EXPECT_EQ(run.clock.sleepsOf(RETRY_PAUSE_MS), 0);
}

TEST(Rediscovery, FailureTexts)
{
    // Compared as text, since the function returns a C string and the addresses would differ.
    EXPECT_STREQ(rediscoveryFailureText(Rediscovery::PASSWORD_REFUSED), expected::PASSWORD_CHANGED.c_str());
    EXPECT_STREQ(rediscoveryFailureText(Rediscovery::STANDBY_MISSING), expected::STANDBY_NOT_BACK.c_str());
    EXPECT_STREQ(rediscoveryFailureText(Rediscovery::ACTIVE_MISSING), expected::ACTIVE_NOT_BACK.c_str());
}

TEST(Rediscovery, ResetForgetsTheSessionButKeepsTheControllerEntries)
{
    // Declared before the context that is built from them, and therefore destroyed after it.
    cvSettings settings;
    RecordingReporter recorder(OutputMode::Silent);
    cvUpdateContext context(settings, recorder);
    // A reference, so the checks below see what resetDiscovery() does to the context's own record.
    EnclosureRecord& e = context.enclosure;
    e.loggedInBay = 1;
    e.activeBay = 1;
    e.standbyBay = 2;
    e.standbyPresent = true;
    e.rackName = "Rack-01";
    e.fileToken = "token";
    e.info[1].fwVersion = "3.50";
    context.enhancedFlash = true;
    // Set to the opposite of what the reset must leave, as are the fields above that it clears;
    // otherwise a reset that did nothing could pass.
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
