/*
 * Checks what a run leaves behind when a termination signal ends it: exit status 120, the text on
 * the console, the stamped log entry and the result document. The cases run in a child process,
 * because ending the run ends the process; the parent then compares the exit status, the captured
 * output and the files. Two tests prepare a cvUpgrade and call endRunOnSignal directly. The last
 * one blocks the signals, starts the signal thread and sends its own process a real signal.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "support/TestSupport.h"
#include "app/Signals.h"
#include "app/Application.h"
#include "support/ChildProcess.h"
#include "support/ExpectedTexts.h"
#include "support/ResultSchema.h"

namespace {

using expected::BOTH_FLASHED;
using expected::FLASH_WARNING;
using expected::ONE_FLASHED;
using expected::TERMINATED;

TEST(Interruption, ReportFollowsTheModeTheUserChose)
{
    // A count of flashed controllers wins over the flashing flag: with 2 or 1 of them unverified
    // the text is BOTH_FLASHED or ONE_FLASHED in place of FLASH_WARNING. Silent prints nothing
    // even with two controllers flashed.
    const struct {
        OutputMode mode;
        bool quietReporter; // in use during quiet rediscovery, must not matter
        bool flashing;
        int flashedUnverified; // controllers flashed whose versions are not read back yet
        std::string output;
    } cases[] = {
        {OutputMode::Interactive, false, false, 0, TERMINATED},
        {OutputMode::Interactive, false, true, 0, FLASH_WARNING + TERMINATED},
        {OutputMode::Interactive, true, true, 0, FLASH_WARNING + TERMINATED},
        {OutputMode::Interactive, true, true, 2, BOTH_FLASHED + TERMINATED},
        {OutputMode::Interactive, true, true, 1, ONE_FLASHED + TERMINATED},
        {OutputMode::Silent, false, true, 2, ""},
        {OutputMode::Deployment, true, false, 0, ""},
    };
    for (const auto& c : cases) {
        TemporaryDirectory dir;
        const std::string logPath = dir.path() + "/cv.log";
        const ChildEnding ending = runInChild([&c, &logPath] {
            cvUpgrade app;
            // Wraps the app's own console reporter and is installed only in rows that ask for it.
            // The second and third rows differ in nothing else and expect the same text.
            cvQuietReporter quiet(app.consoleReporter);
            if (c.quietReporter)
                app.context().reporter = &quiet;
            app.outputMode = c.mode;
            app.context().flashInProgress = c.flashing;
            app.context().flashedUnverified = c.flashedUnverified;
            // The path has to be published before the run ends, since the log entry checked below
            // is looked for in this file.
            cvInterrupt::publishLogPath(logPath);
            endRunOnSignal(app, SIGINT);
        });
        EXPECT_EQ(ending.exitStatus, 120);
        EXPECT_EQ(ending.output, c.output) << static_cast<int>(c.mode) << c.quietReporter << c.flashing;
        const std::string log = readWholeFile(logPath);
        // The log entry is expected in the modes that print nothing, too.
        EXPECT_EQ(stampsMarked(log), "@ " + expected::TERMINATED_ENTRY + "\n");
    }
}

// The run ended by a signal gets the document its main thread kept ready, unless its own was written first.
TEST(Interruption, ResultDocumentOfAnInterruptedRun)
{
    if (getuid() != 0)
        GTEST_SKIP() << "the document goes into directories only root can change";
    for (const bool ownWrittenFirst : {false, true}) {
        TemporaryDirectory dir;
        const std::string path = dir.path() + "/result.json";
        const ChildEnding ending = runInChild([&path, ownWrittenFirst] {
            cvUpgrade app;
            app.outputMode = OutputMode::Silent;
            app.settings.target = "10.0.0.5";
            // Failed preparations leave with values of their own, 95 to 98 in these tests, so the
            // check for 120 cannot mistake them for an interrupted run.
            if (!app.resultFile.open(path))
                _exit(96);
            EnclosureRecord enclosure;
            enclosure.activeBay = 1;
            // The hexadecimal digits are the digits of the version: 0x350 in bay 1 comes out as
            // "3.50" in the first element of "before".
            enclosure.info[1].fwVersionCode = 0x350;
            app.record.before = enclosure;
            // Called once the record is filled, because the document of the interrupted run is
            // expected to show "before" as it stands here.
            app.noteRunProgress();
            if (ownWrittenFirst && !app.resultFile.write("{\"own\": true}\n"))
                _exit(95);
            endRunOnSignal(app, SIGTERM);
        });
        EXPECT_EQ(ending.exitStatus, 120);
        if (ownWrittenFirst) {
            EXPECT_EQ(readWholeFile(path), "{\"own\": true}\n");
            continue;
        }
        EXPECT_EQ(resultSchemaFaults(path), "");
        const nlohmann::json document = nlohmann::json::parse(readWholeFile(path));
        // The document carries the full status 4120, which would not fit the 8 bits of a process
        // exit value.
        EXPECT_EQ(document["status"], 4120);
        EXPECT_EQ(document["exit_status"], 120);
        EXPECT_EQ(document["message"], expected::TERMINATED_MESSAGE);
        EXPECT_EQ(document["before"][0]["firmware"], "3.50");
        EXPECT_EQ(document["after"], nullptr);
    }
}

TEST(Interruption, SignalsAreHandledOnTheSignalThread)
{
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        const ChildEnding ending = runInChild([signalNumber] {
            // Blocked before the signal thread is started, because a new thread inherits the
            // signal mask of the thread that creates it.
            if (!blockTerminationSignals())
                _exit(98);
            // Allocated and never deleted, so the object stays alive for the signal thread until
            // that thread ends the process.
            cvUpgrade* app = new cvUpgrade;
            cvInterrupt::publishLogPath("");
            if (!startSignalThread(*app))
                _exit(97);
            kill(getpid(), signalNumber);
            // The signal thread ends the process; this thread keeps running meanwhile.
            for (;;)
                pause();
        });
        EXPECT_EQ(ending.exitStatus, 120) << signalNumber;
        EXPECT_EQ(ending.output, TERMINATED) << signalNumber;
    }
}

} // namespace
