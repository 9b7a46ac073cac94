// One whole interactive update in a forked child whose terminal is a
// pseudo-terminal: the real driver, procedure and console, the fast clock;
// the confirmation is typed once the child reads the terminal raw.
//
// The child reports what only it can see on a result pipe: the run's status,
// the fast clock's elapsed time and whether its threads all ended. The
// parent bounds the run in real time and compares the terminal settings
// before and after.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Application.h"
#include "base/Status.h"
#include "protocol/InjectedFault.h"
#include "support/FastClock.h"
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

// The number after "name=" in a child's report; -1 when missing.
inline long long reportValue(const std::string& report, const std::string& name)
{
    const std::size_t at = report.find(name + "=");
    return at == std::string::npos ? -1 : std::atoll(report.c_str() + at + name.size() + 1);
}

struct TerminalRunOutcome {
    bool finished = false; // exited within the real-time cap
    int exitStatus = -1;   // -1: did not exit normally
    double realSeconds = 0;
    bool terminalKept = false;
    std::string console;
    // From the child, when it got past runSequence: "status=N elapsedMs=N sleeps=N threadsEnded=0|1
    // faultHits=N clockSpun=0|1": faultHits counts the exchanges the transport's fault seam failed
    // (protocol/InjectedFault.h), clockSpun tells a loop that polled without sleeping (FastClock.h).
    std::string report;
};

namespace terminalRunDetail {

inline int taskCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.' ? 1 : 0;
        closedir(dir);
    }
    return count;
}

// Workers given up by the run end on their own, soon: waits for that within the cap.
inline bool threadsEnd(int baseline, int capMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(capMs);
    while (taskCount() > baseline) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

constexpr int RESULT_FD = 3;

[[noreturn]] inline void childRun(const TerminalRunSetup& setup, int slave, int result)
{
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(result, RESULT_FD);
    // The parent's other runs own sockets and pipes of their own (test peers,
    // emulators' pipes): a copy held here would keep them open.
    close_range(RESULT_FD + 1, ~0U, 0);
    const int baseline = taskCount();
    cvUpgrade app;
    FastClock clock(setup.speedup);
    clock.lastsAtLeast(REBOOT_WAIT_MILLISECONDS, setup.realRebootWaitMs);
    app.context().clock = &clock;
    if (setup.prepare)
        setup.prepare(app, clock);
    ArgumentVector args(setup.words);
    const int status = runSequence(app, args.argc(), args.argv());
    std::fflush(stdout);
    const bool ended = threadsEnd(baseline, 10000);
    const std::string report =
        "status=" + std::to_string(status) + " elapsedMs=" + std::to_string(clock.elapsedMs()) +
        " sleeps=" + std::to_string(clock.sleepCount()) + " threadsEnded=" + (ended ? "1" : "0") +
        " faultHits=" + std::to_string(cvInjectedFaultHits()) + " clockSpun=" + (clock.spun() ? "1" : "0");
    if (write(RESULT_FD, report.data(), report.size()) < 0)
        _exit(98);
    // As the entry point ends the process; the workers left behind are not waited for.
    _exit(exitStatusFor(status));
}

} // namespace terminalRunDetail

inline TerminalRunOutcome runUpdateOnTerminal(const TerminalRunSetup& setup)
{
    using namespace terminalRunDetail;
    TerminalRunOutcome outcome;
    int master = -1;
    int slave = -1;
    int result[2];
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(setup.columns);
    if (openpty(&master, &slave, nullptr, nullptr, setup.columns > 0 ? &size : nullptr) != 0)
        return outcome;
    // Not for the emulators other threads start meanwhile.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (pipe2(result, O_CLOEXEC) != 0) {
        close(master);
        close(slave);
        return outcome;
    }
    termios before{};
    tcgetattr(slave, &before);
    const auto start = std::chrono::steady_clock::now();
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(master);
        close(result[0]);
        childRun(setup, slave, result[1]);
    }
    close(result[1]);
    const auto deadline = start + std::chrono::seconds(setup.realCapSeconds);
    bool prompted = false;
    int status = 0;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 5) > 0)
            pseudoTerminalDetail::readAvailable(master, outcome.console, 0);
        if (waitpid(child, &status, WNOHANG) == child) {
            outcome.finished = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        termios now{};
        if (!prompted && tcgetattr(slave, &now) == 0 && !(now.c_lflag & ICANON)) {
            prompted = true;
            if (setup.answerConfirmation) {
                if (write(master, "yes\r", 4) < 0)
                    break;
            } else {
                kill(child, setup.signalAtPrompt);
            }
        }
    }
    outcome.realSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pseudoTerminalDetail::readAvailable(master, outcome.console, 0);
    pseudoTerminalDetail::readAvailable(result[0], outcome.report, 0);
    termios after{};
    tcgetattr(slave, &after);
    outcome.terminalKept = pseudoTerminalDetail::sameSettings(before, after);
    close(result[0]);
    close(master);
    close(slave);
    return outcome;
}
