/*
 * Brings one emulator up in stages and takes it down again: the scenario and address are checked,
 * a certificate is made if none was given, the shared state is prepared, and the server starts
 * before the helper threads that run beside its serving loop. The helpers hold the state by
 * reference and end through its stop signal, so they are joined before the state goes away. A
 * stage that fails logs its reason and returns the exit status that fits it.
 */
#include "sim/Emulator.h"

#include "sim/EmuLog.h"
#include "sim/EmulatorState.h"
#include "sim/ListenAddress.h"
#include "sim/RunCertificate.h"
#include "sim/TlsServer.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

void publishHeartbeats(EmulatorState& state, int periodMs)
{
    while (state.stop.sleepFor(periodMs))
        state.events.publish(makeEvent("EVENT_HEARTBEAT"));
}

// Stops the emulator on SIGTERM or SIGINT (blocked in every thread, read
// from `signals`) and, when `watchInput`, at the end of standard input: the
// test runners hand over a pipe, and its end means the test is gone, crashed
// or not, and the emulator must not keep the address. Ends by itself when the
// stop came from elsewhere, and closes `signals`.
void watchForStop(int signals, bool watchInput, EmulatorState& state)
{
    while (!state.stop.stopped()) {
        // poll skips an entry whose descriptor is -1, so standard input is left alone unless it is
        // watched.
        pollfd watched[] = {
            {state.stop.fd(), POLLIN, 0}, {signals, POLLIN, 0}, {watchInput ? STDIN_FILENO : -1, POLLIN, 0}};
        // With no timeout, only a failed call such as an interrupted one gets here, and the loop
        // simply polls again.
        if (poll(watched, 3, -1) <= 0)
            continue;
        signalfd_siginfo received;
        if (watched[1].revents != 0 && read(signals, &received, sizeof received) == sizeof received) {
            emuLog(std::string("stopping on signal ") + (received.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM"));
            state.stop.stop();
        }
        char buffer[256];
        // Any readiness counts, because a closed pipe may report a hang-up without POLLIN. Bytes
        // that do arrive are discarded; only a read of 0 or an error stops the emulator.
        if (watched[2].revents != 0 && read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            emuLog("stopping: standard input ended");
            state.stop.stop();
        }
    }
    close(signals);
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
    if (!options.allowRemote && !isLoopbackAddress(options.address))
        return refuse("will not listen on " + options.address +
                          ": not a loopback address (--allow-remote allows any address)",
                      EMU_EXIT_LISTEN);
    if (options.allowRemote)
        emuLog("warning: --allow-remote: listening on " + options.address +
               "; anyone who reaches it can log in with the scenario's account and read what it is sent");
    EmuOptions served = options;
    RunCertificate runCertificate;
    // parseEmuOptions accepts the certificate and key only as a pair, so testing one of them is
    // enough.
    if (options.certFile.empty()) {
        if (runCertificate.make(options.address, error) != 0)
            return refuse(error, EMU_EXIT_LISTEN);
        served.certFile = runCertificate.certFile();
        served.keyFile = runCertificate.keyFile();
        emuLog("CA of this run (for cvupgrade -cacert): " + runCertificate.caFile());
    }

    // Writing to a connection the client has closed would otherwise end the whole process.
    signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    // Threads inherit the signal mask of the thread that creates them. One left unblocked could
    // take the signal's default action and end the process before watchForStop reads it.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // before any thread starts

    auto state = std::make_unique<EmulatorState>(scenario, options.recordDir);
    if (state->stop.fd() < 0 || state->enclosure.powerChangeFd() < 0)
        return refuse("cannot create the emulator's wake-up descriptors", EMU_EXIT_LISTEN);
    if (state->recorder.prepare(error) != 0)
        return refuse("cannot use the record directory " + options.recordDir + ": " + error, EMU_EXIT_USAGE);
    if (state->uploads.open() != 0)
        return refuse("cannot create a directory for uploads", EMU_EXIT_LISTEN);
    TlsServer server(*state, served);
    if (const int status = server.start(error))
        return refuse(error, status);

    // A stop signal that came since the mask was set is still pending and is read from this
    // descriptor.
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0)
        return refuse(std::string("cannot watch for stop signals: ") + std::strerror(errno), EMU_EXIT_LISTEN);
    std::thread stopWatch(watchForStop, signals, options.watchStdin, std::ref(*state));
    if (scenario.flashRunningAtStartMs > 0)
        state->flash.startForeign(scenario.flashRunningAtStartMs);
    // Stays unjoinable when the scenario has no heartbeat, hence the check before its join.
    std::thread heartbeat;
    if (scenario.timing.heartbeatMs > 0)
        heartbeat = std::thread(publishHeartbeats, std::ref(*state), scenario.timing.heartbeatMs);

    // Printed once the server has started, and flushed because a piped stdout is buffered: a
    // runner waiting for this line would not see it.
    std::printf("cvemu ready %s\n", options.address.c_str());
    std::fflush(stdout);
    const bool allClosed = server.run();

    // watchForStop leaves its loop only once the stop signal is set, so this join relies on that.
    stopWatch.join();
    if (heartbeat.joinable())
        heartbeat.join();
    state->flash.join();
    if (!allClosed)
        std::_Exit(0); // a connection thread still uses the state: do not destroy it under it
    return 0;
}
