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
#include "support/ExpectedTexts.h"
#include "support/TerminalRun.h"
#include "support/TestSupport.h"
#include "UpdateRun.h"

namespace {

constexpr int MOMENTS = SAMPLED_FAULTS ? 4 : 12;
constexpr unsigned CI_SEED = 20261214;
// The waits that tell the test where the run is: the supervision of a running flash polls its
// events every 50 ms, and nothing else does; the reboot wait after the Active's flash completed
// takes 80 s; the commands are polled every 10 ms.
constexpr int FLASH_EVENT_POLL_MS = 50;
constexpr int REBOOT_WAIT_MS = 80000;
constexpr int COMMAND_POLL_MS = 10;
constexpr int AT_REBOOT_WAIT = -1;
const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

struct Moment {
    int signalNumber = 0;
    // The k-th wait of the run, from 1, or the first after it that tells the stage; 0: the prompt;
    // AT_REBOOT_WAIT: the wait after the Active's flash completed.
    int sleep = 0;
};

// Where the run was when the signal came, as the test tells it from the waits: it says which warning is due.
enum class Stage { BeforeFlash, Flashing, Flashed };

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
    TerminalSession run(const std::string& address, const std::string& logs, const Moment* moment,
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
                auto stage = std::make_shared<Stage>(Stage::BeforeFlash);
                clock.onSleep = [moment, flagFile, sleeps, stage](int ms) {
                    // The first 50-ms wait starts the flash stage, the reboot wait the one in which
                    // the versions are read back, to the end of the run.
                    if (ms == FLASH_EVENT_POLL_MS && *stage == Stage::BeforeFlash)
                        *stage = Stage::Flashing;
                    if (ms == REBOOT_WAIT_MS)
                        *stage = Stage::Flashed;
                    if (moment->sleep == AT_REBOOT_WAIT ? ms != REBOOT_WAIT_MS : ++*sleeps < moment->sleep)
                        return;
                    // After the reboot wait the polls of the rediscovery and those of the copies of the
                    // controllers' logs, after the versions were read back, look alike: the signal waits
                    // for a wait that tells.
                    if (*stage == Stage::Flashed && ms == COMMAND_POLL_MS)
                        return;
                    std::ofstream(flagFile) << static_cast<int>(*stage);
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
    const TerminalSession clean = run(address, cleanLogs.path(), nullptr, std::string());
    ASSERT_EQ(clean.exitStatus, 20) << clean.output;
    const long long waits = reportValue(clean.result, "sleeps");
    ASSERT_GT(waits, 10) << clean.result;

    std::mt19937 random(seed);
    std::vector<Moment> moments;
    for (int i = 0; i < MOMENTS; ++i) {
        Moment m;
        m.signalNumber = SIGNALS[random() % std::size(SIGNALS)];
        // One moment in twelve, on average, is the prompt; the rest spread over the whole run.
        m.sleep = random() % MOMENTS == 0 ? 0 : 1 + static_cast<int>(random() % static_cast<unsigned>(waits));
        moments.push_back(m);
    }
    moments.front().sleep = 0; // the prompt is always among them, and the reboot wait
    moments.back().sleep = AT_REBOOT_WAIT;

    for (std::size_t i = 0; i < moments.size(); ++i) {
        Moment& m = moments[i];
        const std::string target = "127.0.0." + std::to_string(178 + i % 7);
        SCOPED_TRACE("moment " + std::to_string(i) + ": " + strsignal(m.signalNumber) + " at " +
                     (m.sleep == 0                ? std::string("the prompt")
                      : m.sleep == AT_REBOOT_WAIT ? std::string("the reboot wait")
                                                  : "wait " + std::to_string(m.sleep)) +
                     " of " + std::to_string(waits));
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
        TerminalSession o = attempt();
        // The number of short waits varies from run to run with the machine's load: a run that ended
        // before the chosen wait is run again with the signal twice as early.
        while (o.exitStatus == 20 && m.sleep > 1 && readWholeFile(flagFile).empty()) {
            m.sleep /= 2;
            std::printf("  the run ended before that wait: again at wait %d\n", m.sleep);
            o = attempt();
        }
        const std::string stage = readWholeFile(flagFile);
        static const char* const STAGE_NAMES[] = {"before the flash", "flashing", "flashed"};
        std::printf("  %-10s at %-12s (%s) -> exit %d in %.2f s, terminal %s\n", strsignal(m.signalNumber),
                    m.sleep == 0                ? "the prompt"
                    : m.sleep == AT_REBOOT_WAIT ? "the reboot wait"
                                                : ("wait " + std::to_string(m.sleep)).c_str(),
                    stage.empty() ? "-" : STAGE_NAMES[std::atoi(stage.c_str()) % 3], o.exitStatus, o.realSeconds,
                    o.settingsKept ? "restored" : "LEFT CHANGED");
        EXPECT_TRUE(o.finished);
        EXPECT_EQ(o.exitStatus, 120) << o.output;
        EXPECT_TRUE(o.settingsKept);
        const std::string warning = stage == std::to_string(static_cast<int>(Stage::Flashing)) ? expected::FLASH_WARNING
                                    : stage == std::to_string(static_cast<int>(Stage::Flashed)) ? expected::BOTH_FLASHED
                                                                                                : std::string();
        const std::string console = withoutTerminalReturns(o.output);
        const std::string end = warning + expected::TERMINATED;
        ASSERT_GE(console.size(), end.size()) << console;
        EXPECT_EQ(console.substr(console.size() - end.size()), end) << console;
        // No other of the warnings, before or instead of it.
        for (const std::string& other : {expected::FLASH_WARNING, expected::BOTH_FLASHED})
            EXPECT_EQ(console.find(other.substr(2, 30)),
                      other == warning ? console.size() - end.size() + 2 : std::string::npos)
                << console;
        const std::string log = readWholeFile(logs->path() + "/qz/log/" + target + "/cv.log");
        EXPECT_EQ(lastStampedEntry(log), expected::TERMINATED_ENTRY) << log;
    }
}

} // namespace
