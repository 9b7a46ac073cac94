/*
 * Holds the log path and the saved terminal settings in one state, each access under the same
 * mutex. Because these functions lock, they belong in ordinary threads, not in an asynchronous
 * signal handler.
 */
#include "app/InterruptState.h"

#include <unistd.h>

#include <mutex>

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
    // The copy is made before the lock is released, so a later publishLogPath cannot change it.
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
    // Before the first prompt saved is still zeroed, so it must not be applied.
    if (state().promptActive)
        tcsetattr(STDIN_FILENO, TCSANOW, &state().saved);
}

} // namespace cvInterrupt
