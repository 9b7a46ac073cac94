// An update in two steps, through an intermediate image, end to end: the
// program's table of intermediate versions holds 3.55 (the one built in holds
// none), its image lies in the "archives" directory beside the 3.60 image,
// and the enclosure at 3.50 goes through 3.55 to 3.60. Addresses: 127.0.0.9
// and 10.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/EmulatorProcess.h"
#include "support/TerminalRun.h"
#include "support/TestSupport.h"
#include "support/ExpectedTexts.h"
#include "update/VersionPolicy.h"
#include "UpdateRun.h"

namespace {

const std::string STEP_ONE = expected::UPDATING_TO_VERSION + "3.55 ... Step 1 of 2";
const std::string STEP_TWO = expected::UPDATING_TO_VERSION + "3.60 ... Step 2 of 2";

class IntermediateStepTest : public WholeUpdateTest {
protected:
    void SetUp() override
    {
        WholeUpdateTest::SetUp();
        const std::string archives = dir_.path() + "/archives";
        ASSERT_EQ(mkdir(archives.c_str(), 0700), 0);
        ImageShape intermediate;
        intermediate.minor = 0x55;
        std::ofstream(archives + "/fw_3.55.bin", std::ios::binary) << imageBytes(intermediate);
    }

    // An interactive update at `address`, the table holding 3.55, in a child.
    TerminalSession update(const std::string& address, const std::string& logs)
    {
        TerminalRunSetup setup;
        setup.words = updateCommandLine(address, image_, logs);
        setup.speedup = UPDATE_SPEEDUP;
        setup.realRebootWaitMs = REAL_REBOOT_WAIT_MS;
        setup.prepare = [](cvUpgrade&, FastClock&) {
            INTERMEDIATE_VERSIONS = {{0x355, "fw_3.55.bin", false}, {INTERMEDIATE_END, "", false}};
        };
        return runUpdateOnTerminal(setup);
    }

    // The firmware versions a discovery-only run reads from the enclosure, as its discovery file gives them.
    std::string discoveredVersions(const std::string& address)
    {
        TemporaryDirectory logs;
        TerminalRunSetup setup;
        setup.words = discoveryCommandLine(address, logs.path());
        setup.speedup = UPDATE_SPEEDUP;
        setup.realRebootWaitMs = REAL_REBOOT_WAIT_MS;
        const TerminalSession outcome = runUpdateOnTerminal(setup);
        EXPECT_EQ(outcome.exitStatus, 21) << outcome.output;
        const std::string document = readWholeFile(logs.path() + "/qz/log/" + address + "/cvdata.xml");
        std::string versions;
        for (std::size_t at = document.find("<FwVersion>"); at != std::string::npos;
             at = document.find("<FwVersion>", at + 1))
            versions += document.substr(at + 11, document.find('<', at + 11) - at - 11) + " ";
        return versions;
    }
};

// The console names each step, the emulator flashes 3.55, then 3.60, and the
// controllers run 3.60 at the end.
TEST_F(IntermediateStepTest, UpdatesThroughTheIntermediateImage)
{
    const std::string address = "127.0.0.9";
    EmulatorProcess emu(address, updateScenario());
    ASSERT_TRUE(emu.ready()) << emu.log();
    TemporaryDirectory logs;
    const TerminalSession outcome = update(address, logs.path());
    EXPECT_EQ(outcome.exitStatus, 20) << outcome.output;
    const std::size_t one = outcome.output.find(STEP_ONE);
    const std::size_t two = outcome.output.find(STEP_TWO);
    ASSERT_NE(one, std::string::npos) << outcome.output;
    ASSERT_NE(two, std::string::npos) << outcome.output;
    EXPECT_LT(one, two);
    // The first step flashes and reboots before the second begins.
    const std::string between = outcome.output.substr(one, two - one);
    EXPECT_NE(between.find("Rebooting CV, please wait"), std::string::npos) << between;
    const std::string emulatorLog = emu.log();
    const std::size_t first = emulatorLog.find("started, image version 3.55");
    const std::size_t second = emulatorLog.find("started, image version 3.60");
    EXPECT_NE(first, std::string::npos) << emulatorLog;
    EXPECT_NE(second, std::string::npos) << emulatorLog;
    EXPECT_LT(first, second) << emulatorLog;
    EXPECT_EQ(discoveredVersions(address), "3.60 3.60 ");
    const std::string log = readWholeFile(logs.path() + "/qz/log/" + address + "/cv.log");
    EXPECT_EQ(lastStampedEntry(log), expected::UPDATE_FINISHED) << log;
}

// A failure at the second step ends the run with its status; the enclosure
// runs the intermediate version the first step left.
TEST_F(IntermediateStepTest, AFailureAtTheSecondStepLeavesTheIntermediateVersion)
{
    const std::string address = "127.0.0.10";
    // The second step's flash request is the plain one: the choice of the enhanced one is the
    // version policy's, made once, and the rediscovery after the first step clears it.
    EmulatorProcess emu(address, updateScenario(faultList(R"({"operation": "flashCvRom", "occurrence": 1,
        "kind": "controllerFault", "code": 14, "text": "second flash refused"})")));
    ASSERT_TRUE(emu.ready()) << emu.log();
    TemporaryDirectory logs;
    const TerminalSession outcome = update(address, logs.path());
    EXPECT_EQ(outcome.exitStatus, 165) << outcome.output;
    EXPECT_NE(outcome.output.find(STEP_ONE), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(STEP_TWO), std::string::npos) << outcome.output;
    EXPECT_NE(emu.log().find("flashCvRom: injected controller fault"), std::string::npos) << emu.log();
    const std::string log = readWholeFile(logs.path() + "/qz/log/" + address + "/cv.log");
    EXPECT_EQ(lastStampedEntry(log).rfind("ROLLKIT_CV_ERR:14:", 0), 0u) << log;
    EXPECT_EQ(discoveredVersions(address), "3.55 3.55 ");
}

} // namespace
