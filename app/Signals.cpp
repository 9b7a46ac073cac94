#include "app/Signals.h"

#include <pthread.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "app/Console.h"
#include "app/Log.h"
#include "base/Status.h"
#include "app/Texts.h"
#include "app/Application.h"

namespace {

sigset_t terminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A closed terminal or a quit key must not end the run with echo off and no log line.
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    return set;
}

void* waitForSignal(void* argument)
{
    cvUpgrade& app = *static_cast<cvUpgrade*>(argument);
    const sigset_t set = terminationSignals();
    int signalNumber = 0;
    while (sigwait(&set, &signalNumber) != 0) {
    }
    endRunOnSignal(app, signalNumber);
}

} // namespace

bool blockTerminationSignals()
{
    const sigset_t set = terminationSignals();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

bool startSignalThread(cvUpgrade& app)
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, waitForSignal, &app) != 0)
        return false;
    pthread_detach(thread);
    return true;
}

void endRunOnSignal(cvUpgrade& app, int signalNumber)
{
    cvInterrupt::restoreTerminal();
    // The mode chosen from the options, as the rest of the run uses it.
    const bool quiet = app.quiet();
    if (!quiet)
        app.endRedrawnLine("");
    // Once the Active's flash completed, the controllers run whatever they rebooted into: the run only
    // had not yet read their versions back.
    const int flashed = app.context().flashedUnverified.load();
    const char* warning = flashed > 1                            ? cvText::BOTH_FLASHED_UNVERIFIED
                          : flashed == 1                         ? cvText::ONE_FLASHED_UNVERIFIED
                          : app.context().flashInProgress.load() ? cvText::FLASH_WARNING
                                                                 : nullptr;
    if (warning != nullptr && !quiet)
        printText(std::string("\n\n") + warning + "\n");
    const std::string message = statusMessage(STATUS_CANCELLED, "");
    if (!quiet)
        printStatusLine(message, STATUS_CANCELLED);
    const std::string logPath = cvInterrupt::logPath();
    if (!logPath.empty() &&
        !appendLogLine(logPath, formatLogLine(message, STATUS_CANCELLED, false, std::time(nullptr))) && !quiet)
        printStatusLine(cvText::LOG_FILE_ERROR, STATUS_LOG_FILE);
    app.resultFile.writeInterrupted();
    std::signal(signalNumber, SIG_DFL);
    std::fflush(stdout);
    // _exit: the main thread keeps running, so static destructors must not run under it.
    _exit(exitStatusFor(STATUS_CANCELLED));
}

namespace cvInterrupt {
namespace {

struct State {
    std::mutex mutex;
    std::string logPath;
    bool promptActive = false;
    termios saved{};
};

// Never destroyed: the signal thread may still read it while the process exits.
State& state()
{
    static State* instance = new State;
    return *instance;
}

} // namespace

void publishLogPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().logPath = path;
}

std::string logPath()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().logPath;
}

void promptStarted(const termios& saved)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().saved = saved;
    state().promptActive = true;
}

void promptEnded()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().promptActive = false;
}

void restoreTerminal()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (state().promptActive)
        tcsetattr(STDIN_FILENO, TCSANOW, &state().saved);
}

} // namespace cvInterrupt
