// Discovery of an enclosure played by the emulated controller.
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Status.h"
#include "app/Application.h"
#include "support/EmulatorProcess.h"
#include "support/TestSupport.h"

namespace {

class DiscoveryTest : public ScratchDirectory {
protected:
    // An application object set up as the run sequence leaves it before discovery.
    std::unique_ptr<cvUpgrade> connect(const std::string& address, const std::string& password = "secret")
    {
        auto app = std::make_unique<cvUpgrade>();
        app->settings.userName = "admin";
        app->settings.password = password;
        app->settings.target = address;
        app->settings.caFile = EmulatorProcess::caFile();
        app->settings.logPath = dir_ + "/cv.log";
        app->context().upgradePath = std::make_unique<UpgradePath>();
        EXPECT_TRUE(app->createCommandClient());
        return app;
    }

    // Discovers, and keeps what reached the console in `console`.
    int discover(cvUpgrade& app, bool reportLoginFailure = true)
    {
        testing::internal::CaptureStdout();
        const int status = app.discoverEnclosure(reportLoginFailure);
        console = testing::internal::GetCapturedStdout();
        return status;
    }

    std::string log() const
    {
        std::ifstream in(dir_ + "/cv.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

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

const char* const SECRET = R"("password": "secret")";

struct RoleCase {
    const char* name;
    const char* address;
    std::string scenario;
    int loggedInBay, activeBay, standbyBay;
};

TEST_F(DiscoveryTest, ClassifiesTheControllersByRole)
{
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
        EXPECT_EQ(discover(*app), 0) << console;
        const EnclosureRecord& e = app->context().enclosure;
        EXPECT_EQ(e.loggedInBay, c.loggedInBay);
        EXPECT_EQ(e.activeBay, c.activeBay);
        EXPECT_EQ(e.standbyBay, c.standbyBay);
        EXPECT_EQ(e.standbyPresent, c.standbyBay != 0);
        EXPECT_EQ(e.rackName, "Rack-01");
        EXPECT_EQ(console, "");
        EXPECT_EQ(log().find("ROLLKIT_CV_ERR"), std::string::npos) << log();
    }
}

TEST_F(DiscoveryTest, FillsTheBayEntriesAndVersionCodes)
{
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
    EXPECT_EQ(occurrences(log(), "ROLLKIT_CV_ERR"), 1) << log();
    EXPECT_EQ(exitStatusFor(status), 165) << "a controller error passed on";
}

TEST_F(DiscoveryTest, GoesOnSilentlyPastPartnerFailuresAndCodes31And148)
{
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
    EXPECT_EQ(discover(*quiet, false), 150);
    EXPECT_EQ(console, "");
    EXPECT_EQ(occurrences(log(), "ROLLKIT_CV_ERR:150:"), 1) << log();
}

TEST_F(DiscoveryTest, UnreachableControllerGives4101)
{
    // Nothing listens on this address.
    auto app = connect("127.0.0.90");
    const int status = discover(*app);
    EXPECT_EQ(status, 4101);
    EXPECT_NE(console.find("Error: 1013: Client cannot connect with the Corvanel.  Verify the target address is "
                           "correct and can be accessed from your system."),
              std::string::npos)
        << console;
    EXPECT_NE(log().find("ROLLKIT_CV_ERR:1013:"), std::string::npos) << log();
    EXPECT_EQ(exitStatusFor(status), 101);
}

TEST_F(DiscoveryTest, UnverifiedCertificateIsACommandLayerFailure)
{
    EmulatorProcess emu("127.0.0.91", std::string("{") + SECRET + "}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    auto app = connect("127.0.0.91");
    app->context().client.reset();
    app->settings.caFile.clear(); // the system's CAs did not sign the emulator's certificate
    ASSERT_TRUE(app->createCommandClient());
    EXPECT_EQ(discover(*app), 4166);
    EXPECT_NE(console.find("Error: 1017: Client cannot verify the identity of the Corvanel: "), std::string::npos)
        << console;
}

TEST_F(DiscoveryTest, SessionOnTheStandbyIsRefusedAfterTheSummary)
{
    EmulatorProcess emu("127.0.0.92", std::string("{") + SECRET + R"(, "answeringBay": 2})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    auto app = connect("127.0.0.92");
    ASSERT_EQ(discover(*app), 0) << console;
    EXPECT_EQ(app->context().enclosure.loggedInBay, 2);
    EXPECT_EQ(app->context().enclosure.activeBay, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(app->showEnclosure(), 4162);
    const std::string shown = testing::internal::GetCapturedStdout();
    const auto summaryAt = shown.find("Corvanel Detected:  \n");
    const auto refusalAt = shown.find("Error: 4162: Firmware upgrade permitted only thru Active CV.");
    ASSERT_NE(summaryAt, std::string::npos) << shown;
    ASSERT_NE(refusalAt, std::string::npos) << shown;
    EXPECT_LT(summaryAt, refusalAt);
    EXPECT_NE(shown.find("Standby CV\n----------\nBay Number: 2\n"), std::string::npos) << shown;
    EXPECT_NE(log().find("ROLLKIT_CV_ERR:4162:Firmware upgrade permitted only thru Active CV."), std::string::npos);

    // Quiet modes refuse just the same without the summary.
    app->settings.deploymentMode = true;
    app->outputMode = outputModeFor(app->settings);
    testing::internal::CaptureStdout();
    EXPECT_EQ(app->showEnclosure(), 4162);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
