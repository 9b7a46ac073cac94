#include "sim/Emulator.h"

#include "sim/EmuLog.h"
#include "sim/EmulatorState.h"
#include "sim/TlsServer.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

void publishHeartbeats(EmulatorState& state, int periodMs)
{
    while (state.stop.sleepFor(periodMs))
        state.events.publish(makeEvent("EVENT_HEARTBEAT"));
}

// Waits for SIGTERM or SIGINT (blocked in every thread) and stops the
// emulator; ends by itself when the stop came from elsewhere.
void awaitStopSignal(sigset_t signals, EmulatorState& state)
{
    const timespec period = {0, 200 * 1000 * 1000};
    while (!state.stop.stopped()) {
        const int received = sigtimedwait(&signals, nullptr, &period);
        if (received == SIGINT || received == SIGTERM) {
            emuLog(std::string("stopping on signal ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
            state.stop.stop();
        }
    }
}

// The test runners hand over a pipe as standard input: its end means the
// test is gone, crashed or not, and the emulator must not keep the address.
void stopAtEndOfInput(EmulatorState& state)
{
    char buffer[256];
    while (!state.stop.stopped()) {
        pollfd p = {STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 200) > 0 && read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            emuLog("stopping: standard input ended");
            state.stop.stop();
        }
    }
}

int refuse(const std::string& error, int status)
{
    emuLog(error);
    return status;
}

} // namespace

int runEmulator(const EmuOptions& options)
{
    Scenario scenario;
    std::string error;
    if (loadScenarioFile(options.scenarioPath, scenario, error) != 0)
        return refuse(error, EMU_EXIT_USAGE);

    signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // before any thread starts

    auto state = std::make_unique<EmulatorState>(scenario, options.recordDir);
    if (state->recorder.prepare() != 0)
        return refuse("cannot create the record directory " + options.recordDir, EMU_EXIT_USAGE);
    if (state->uploads.open() != 0)
        return refuse("cannot create a directory for uploads", EMU_EXIT_LISTEN);
    TlsServer server(*state, options);
    if (const int status = server.start(error))
        return refuse(error, status);

    std::thread signalWaiter(awaitStopSignal, stopSignals, std::ref(*state));
    if (scenario.flashRunningAtStartMs > 0)
        state->flash.startForeign(scenario.flashRunningAtStartMs);
    std::thread inputWatch;
    if (options.watchStdin)
        inputWatch = std::thread(stopAtEndOfInput, std::ref(*state));
    std::thread heartbeat;
    if (scenario.timing.heartbeatMs > 0)
        heartbeat = std::thread(publishHeartbeats, std::ref(*state), scenario.timing.heartbeatMs);

    std::printf("cvemu ready %s\n", options.address.c_str());
    std::fflush(stdout);
    const bool allClosed = server.run();

    if (inputWatch.joinable())
        inputWatch.join();
    signalWaiter.join();
    if (heartbeat.joinable())
        heartbeat.join();
    state->flash.join();
    if (!allClosed)
        std::_Exit(0); // a connection thread still uses the state: do not destroy it under it
    return 0;
}
