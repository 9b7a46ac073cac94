// SIGINT, SIGTERM and SIGHUP at random moments of whole interactive updates:
// at the k-th wait of the run, or while the confirmation prompt holds the
// terminal raw. The moments come from a seed that the test prints; set
// CV_INTERRUPT_SEED to replay one; with CI=true the seed is fixed. Its
// addresses, 127.0.0.177 to 184, are its own among the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/Signals.h"
#include "support/EmulatorProcess.h"
#include "support/TerminalRun.h"
#include "support/TestSupport.h"
#include "UpdateRun.h"

namespace {

constexpr int MOMENTS = SAMPLED_FAULTS ? 4 : 12;
constexpr unsigned CI_SEED = 20261214;
constexpr int FLASH_EVENT_POLL_MS = 50;
const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

const std::string TERMINATED = "\nError: 4120: CV firmware update process was terminated by user.\n\n";
const std::string FLASH_WARNING = "\n\nWarning: Flash operation on CV cannot be aborted even\nif this utility "
                                  "terminated.\nPlease check CV system log in few minutes\n";
// After the Active's flash completed: both controllers were flashed, their versions not yet read back.
const std::string FLASHED_WARNING = "\n\nWarning: Both CVs were flashed; the check of the firmware they run after "
                                    "the reboot was interrupted.\nRun cvupgrade -d to see their versions.\n";
const std::string TERMINATED_ENTRY = "ROLLKIT_CV_ERR:4120:CV firmware update process was terminated by user.";

struct Moment {
    int signalNumber = 0;
    int sleep = 0; // the k-th wait of the run, from 1; 0: at the confirmation prompt
};

// The terminal turns "\n" into "\r\n"; progress bars keep their own "\r".
std::string withoutTerminalReturns(const std::string& echo)
{
    std::string text;
    for (std::size_t i = 0; i < echo.size(); ++i)
        if (!(echo[i] == '\r' && i + 1 < echo.size() && echo[i + 1] == '\n'))
            text += echo[i];
    return text;
}

class InterruptionTest : public WholeUpdateTest {
protected:
    TerminalRunOutcome run(const std::string& address, const std::string& logs, const Moment* moment,
                           const std::string& flagFile)
    {
        TerminalRunSetup setup;
        setup.words = updateCommandLine(address, image_, logs);
        setup.speedup = UPDATE_SPEEDUP;
        setup.realRebootWaitMs = REAL_REBOOT_WAIT_MS;
        if (moment != nullptr && moment->sleep == 0) {
            setup.answerConfirmation = false;
            setup.signalAtPrompt = moment->signalNumber;
        }
        if (moment != nullptr)
            setup.prepare = [moment, flagFile](cvUpgrade& app, FastClock& clock) {
                if (!blockTerminationSignals() || !startSignalThread(app))
                    _exit(97);
                if (moment->sleep == 0)
                    return;
                auto sleeps = std::make_shared<int>(0);
                auto flashing = std::make_shared<bool>(false);
                clock.onSleep = [moment, flagFile, sleeps, flashing](int ms) {
                    // Whether the warning is due: only the supervision of a running flash waits
                    // 50 ms, and it is the first to wait once the flash stage has begun, which
                    // lasts to the end of the run.
                    *flashing = *flashing || ms == FLASH_EVENT_POLL_MS;
                    if (++*sleeps != moment->sleep)
                        return;
                    std::ofstream(flagFile) << (*flashing ? "flash" : "idle");
                    kill(getpid(), moment->signalNumber);
                    for (;;)
                        pause();
                };
            };
        return runUpdateOnTerminal(setup);
    }
};

TEST_F(InterruptionTest, SignalsAtRandomMomentsEndWith120AndARestoredTerminal)
{
    // CI runs the same moments every time (CI=true there); a run elsewhere draws new ones.
    const char* given = std::getenv("CV_INTERRUPT_SEED");
    const char* ci = std::getenv("CI");
    const unsigned seed = given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                          : ci != nullptr && std::string(ci) == "true" ? CI_SEED
                                                                       : static_cast<unsigned>(std::random_device{}());
    std::printf("interruption seed %u (CV_INTERRUPT_SEED=%u replays it)\n", seed, seed);
    RecordProperty("seed", std::to_string(seed));

    // A clean run tells how many waits a whole update has.
    const std::string address = "127.0.0.177";
    EmulatorProcess cleanEmu(address, updateScenario());
    ASSERT_TRUE(cleanEmu.ready()) << cleanEmu.log();
    TemporaryDirectory cleanLogs;
    const TerminalRunOutcome clean = run(address, cleanLogs.path(), nullptr, std::string());
    ASSERT_EQ(clean.exitStatus, 20) << clean.console;
    const long long waits = reportValue(clean.report, "sleeps");
    ASSERT_GT(waits, 10) << clean.report;

    std::mt19937 random(seed);
    std::vector<Moment> moments;
    for (int i = 0; i < MOMENTS; ++i) {
        Moment m;
        m.signalNumber = SIGNALS[random() % std::size(SIGNALS)];
        // One moment in twelve, on average, is the prompt; the rest spread over the whole run.
        m.sleep = random() % MOMENTS == 0 ? 0 : 1 + static_cast<int>(random() % static_cast<unsigned>(waits * 3 / 4));
        moments.push_back(m);
    }
    moments.front().sleep = 0; // the prompt is always among them

    for (std::size_t i = 0; i < moments.size(); ++i) {
        Moment& m = moments[i];
        const std::string target = "127.0.0." + std::to_string(178 + i % 7);
        SCOPED_TRACE("moment " + std::to_string(i) + ": " + strsignal(m.signalNumber) + " at " +
                     (m.sleep == 0 ? std::string("the prompt") : "wait " + std::to_string(m.sleep)) + " of " +
                     std::to_string(waits));
        // A fresh enclosure and log for each run: a finished run has left the controllers at 3.60.
        std::unique_ptr<TemporaryDirectory> logs;
        std::string flagFile;
        const auto attempt = [&] {
            EmulatorProcess emu(target, updateScenario());
            EXPECT_TRUE(emu.ready()) << emu.log();
            logs.reset(new TemporaryDirectory);
            flagFile = logs->path() + "/flash-stage";
            return run(target, logs->path(), &m, flagFile);
        };
        TerminalRunOutcome o = attempt();
        // The number of short waits varies from run to run with the machine's load: a run that ended
        // before the chosen wait is run again with the signal twice as early.
        while (o.exitStatus == 20 && m.sleep > 1 && readWholeFile(flagFile).empty()) {
            m.sleep /= 2;
            std::printf("  the run ended before that wait: again at wait %d\n", m.sleep);
            o = attempt();
        }
        std::printf("  %-10s at %-12s -> exit %d in %.2f s, terminal %s\n", strsignal(m.signalNumber),
                    m.sleep == 0 ? "the prompt" : ("wait " + std::to_string(m.sleep)).c_str(), o.exitStatus,
                    o.realSeconds, o.terminalKept ? "restored" : "LEFT CHANGED");
        EXPECT_TRUE(o.finished);
        EXPECT_EQ(o.exitStatus, 120) << o.console;
        EXPECT_TRUE(o.terminalKept);
        const std::string stage = readWholeFile(flagFile);
        const std::string console = withoutTerminalReturns(o.console);
        const std::string warning = stage == "flashed" ? FLASHED_WARNING : stage == "flash" ? FLASH_WARNING : "";
        const std::string end = warning + TERMINATED;
        ASSERT_GE(console.size(), end.size()) << console;
        EXPECT_EQ(console.substr(console.size() - end.size()), end) << console;
        if (stage != "flash") {
            EXPECT_EQ(console.find("Warning: Flash operation"), std::string::npos) << console;
        }
        const std::string log = readWholeFile(logs->path() + "/qz/log/" + target + "/cv.log");
        EXPECT_EQ(lastStampedEntry(log), TERMINATED_ENTRY) << log;
    }
}

} // namespace
