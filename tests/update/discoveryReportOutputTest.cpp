// Where the discovery report goes in each output mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Application.h"
#include "update/ScratchDirectory.h"
#include "update/enclosureReport.h"

namespace {

// A file that cannot be opened yields an empty string instead of an error, so a missing report or
// log shows up as a failed comparison in the caller.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DiscoveryReportOutputTest : public ScratchDirectory {
protected:
    // Bay 1 is the active bay and the only one filled in. The output mode is not set here, so a
    // test that depends on it must set it itself.
    void prepare(cvUpgrade& app)
    {
        app.settings.logPath = dir_ + "/cv.log";
        app.settings.discoveryFilePath = dir_ + "/cvdata.xml";
        app.enclosure.rackName = "rack <9>";
        app.enclosure.activeBay = 1;
        app.enclosure.info[1].bayNumber = 1;
        app.enclosure.info[1].fwVersion = "3.50";
    }
};

TEST_F(DiscoveryReportOutputTest, PrintsUnlessSilentAndAlwaysForTheDeploymentManager)
{
    const struct {
        const char* name;
        bool silent, deployment, printed;
    } cases[] = {
        {"interactive", false, false, true},
        {"silent", true, false, false},
        {"deployment", false, true, true},
        {"deployment and silent", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The four rows share one directory, so the previous row's log is removed; the size check
        // below expects exactly one entry.
        std::filesystem::remove(dir_ + "/cv.log");
        cvUpgrade app;
        prepare(app);
        app.settings.silent = c.silent;
        app.settings.deploymentMode = c.deployment;
        // The mode is derived from the two flags, so this has to come after both are set.
        app.outputMode = outputModeFor(app.settings);
        const std::string report = buildDiscoveryReport(app.enclosure);
        testing::internal::CaptureStdout();
        app.writeDiscoveryReport();
        // The console copy ends with one newline more than the report, while the file must hold
        // the report exactly.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed ? report + "\n" : "");
        EXPECT_EQ(readFile(dir_ + "/cvdata.xml"), report);
        EXPECT_NE(report.find("<RackName>rack &lt;9&gt;</RackName>"), std::string::npos);
        const std::string log = readFile(dir_ + "/cv.log");
        // The message follows a 25-character prefix whose content is not compared. With the 30
        // characters of the message the log must be 55 long, which rules out a second entry.
        EXPECT_EQ(log.size(), 25 + std::string("CV system discovery finished.\n").size()) << log;
        EXPECT_EQ(log.substr(25), "CV system discovery finished.\n");
    }
}

TEST_F(DiscoveryReportOutputTest, UnwritableFileIsReportedAndTheRunGoesOn)
{
    cvUpgrade app;
    prepare(app);
    // A directory at the report's path makes opening it for writing fail without relying on file
    // permissions.
    std::filesystem::create_directory(app.settings.discoveryFilePath);
    testing::internal::CaptureStdout();
    app.writeDiscoveryReport();
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("\nError: 4168: Client cannot open/create discovery data file.\n\n"), std::string::npos)
        << console;
    // The closing log entry is still expected, so a failed report file must not make the method
    // return early.
    EXPECT_EQ(readFile(dir_ + "/cv.log").substr(25), "CV system discovery finished.\n");
}

} // namespace
