// One whole interactive update in a forked child whose terminal is a
// pseudo-terminal (support/PseudoTerminal.h): the real driver, procedure and
// console, the fast clock; the confirmation is typed once the child reads the
// terminal raw.
//
// The child reports what only it can see as its result: the run's status,
// the fast clock's elapsed time and whether its threads all ended.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/Application.h"
#include "base/Status.h"
#include "protocol/InjectedFault.h"
#include "support/FastClock.h"
#include "support/ProcessThreads.h"
#include "support/PseudoTerminal.h"
#include "support/TestSupport.h"

// The update procedure's wait after a flash.
constexpr int REBOOT_WAIT_MILLISECONDS = 80000;

// What the child sets up before the run, such as hooks on the clock.
using RunPreparation = std::function<void(cvUpgrade&, FastClock&)>;

struct TerminalRunSetup {
    std::vector<std::string> words; // the command line without the program name
    int speedup = 50;               // of the fast clock
    int realCapSeconds = 60;        // the child is killed after this
    bool answerConfirmation = true; // else the parent sends `signalAtPrompt` at the prompt
    int signalAtPrompt = 0;
    int realRebootWaitMs = 0; // the wait after a flash lasts at least this long in real time
    int columns = 0;          // of the terminal; 0 leaves the pseudo-terminal's default
    RunPreparation prepare;
};

// The number after "name=" in the child's report (TerminalSession::result), which reads
// "status=N elapsedMs=N sleeps=N threadsEnded=0|1 faultHits=N clockSpun=0|1" once the run got
// past runSequence: faultHits counts the exchanges the transport's fault seam failed
// (protocol/InjectedFault.h), clockSpun tells a loop that polled without sleeping (FastClock.h).
// -1 when missing.
inline long long reportValue(const std::string& report, const std::string& name)
{
    const std::size_t at = report.find(name + "=");
    return at == std::string::npos ? -1 : std::atoll(report.c_str() + at + name.size() + 1);
}

namespace terminalRunDetail {

[[noreturn]] inline void childRun(const TerminalRunSetup& setup)
{
    // The parent's other runs own sockets and pipes of their own (test peers,
    // emulators' pipes): a copy held here would keep them open.
    close_range(CHILD_RESULT_FD + 1, ~0U, 0);
    const int baseline = processThreadCount();
    cvUpgrade app;
    FastClock clock(setup.speedup);
    clock.lastsAtLeast(REBOOT_WAIT_MILLISECONDS, setup.realRebootWaitMs);
    app.context().clock = &clock;
    if (setup.prepare)
        setup.prepare(app, clock);
    ArgumentVector args(setup.words);
    const int status = runSequence(app, args.argc(), args.argv());
    std::fflush(stdout);
    const bool ended = threadsReturnTo(baseline, 10000);
    // As the entry point ends the process; the workers left behind are not waited for.
    endChild("status=" + std::to_string(status) + " elapsedMs=" + std::to_string(clock.elapsedMs()) +
                 " sleeps=" + std::to_string(clock.sleepCount()) + " threadsEnded=" + (ended ? "1" : "0") +
                 " faultHits=" + std::to_string(cvInjectedFaultHits()) + " clockSpun=" + (clock.spun() ? "1" : "0"),
             exitStatusFor(status));
}

} // namespace terminalRunDetail

inline TerminalSession runUpdateOnTerminal(const TerminalRunSetup& setup)
{
    TerminalSetup terminal;
    if (setup.answerConfirmation)
        terminal.keys = {"yes\r"};
    else
        terminal.signalInstead = setup.signalAtPrompt;
    terminal.columns = static_cast<unsigned short>(setup.columns);
    terminal.realCap = std::chrono::seconds(setup.realCapSeconds);
    return runOnTerminal(terminal, [&setup] { terminalRunDetail::childRun(setup); });
}
