// Runs a piece of a test in a forked child and collects what it leaves: its
// standard output, what it reported on its result channel and how it ended.
// For code that ends the process itself (the signal handling does), settings
// that cannot be undone in the test process, and whole runs of the driver.
//
//     const ChildEnding ending = runInChild([] { endChild("done", 3); });
//     // ending.exitStatus == 3, ending.result == "done"
//
// The child's standard output is a pipe unless it is given a terminal
// (support/PseudoTerminal.h does); the parent reads it while the child runs,
// so that a child that writes much never blocks.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

// The descriptor on which the child hands the parent what only it can see (ChildEnding::result).
constexpr int CHILD_RESULT_FD = 3;

struct ChildEnding {
    bool finished = false; // ended by itself, within the real-time bound
    int exitStatus = -1;   // -1: did not exit normally
    double realSeconds = 0;
    std::string output; // what it wrote to its standard output
    std::string result; // what it wrote to CHILD_RESULT_FD
};

struct ChildSetup {
    // The child's standard input and output (a pseudo-terminal's slave side) and
    // the descriptor the parent reads that output from (its master side); -1:
    // the output goes to a pipe and the input stays the test's.
    int terminal = -1;
    int terminalMaster = -1;
    // The child is killed once it has run this long; zero: it runs as long as it takes.
    std::chrono::milliseconds realCap{0};
    // Called by the parent between reads, with the child and its output so far.
    std::function<void(pid_t, const std::string&)> whileRunning;
};

namespace childProcessDetail {

// Appends one piece of what `fd` holds, waiting at most `waitMs` for it; false when there was none.
inline bool readSome(int fd, std::string& into, int waitMs)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0 || (p.revents & POLLIN) == 0)
        return false;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
}

// Appends all that `fd` holds, waiting at most `waitMs` for each piece.
inline void readAvailable(int fd, std::string& into, int waitMs)
{
    while (readSome(fd, into, waitMs)) {
    }
}

} // namespace childProcessDetail

// In the child: hands `result` to the parent and ends the process with `exitStatus`.
[[noreturn]] inline void endChild(const std::string& result, int exitStatus = 0)
{
    std::fflush(stdout);
    if (!result.empty() && write(CHILD_RESULT_FD, result.data(), result.size()) < 0)
        _exit(98);
    _exit(exitStatus);
}

// body runs in the child and ends the process itself; the child exits with 99 when body returns.
inline ChildEnding runInChild(const std::function<void()>& body, const ChildSetup& setup = {})
{
    using namespace childProcessDetail;
    ChildEnding ending;
    int output[2] = {-1, -1};
    int result[2];
    // Close-on-exec: not for the emulators that other threads start meanwhile.
    if (pipe2(result, O_CLOEXEC) != 0)
        return ending;
    if (setup.terminal < 0 && pipe2(output, O_CLOEXEC) != 0) {
        close(result[0]);
        close(result[1]);
        return ending;
    }
    const int outputRead = setup.terminal < 0 ? output[0] : setup.terminalMaster;
    const auto start = std::chrono::steady_clock::now();
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        if (setup.terminal >= 0) {
            dup2(setup.terminal, STDIN_FILENO);
            dup2(setup.terminal, STDOUT_FILENO);
            close(setup.terminalMaster);
        } else {
            dup2(output[1], STDOUT_FILENO);
        }
        dup2(result[1], CHILD_RESULT_FD);
        body();
        std::fflush(stdout);
        _exit(99);
    }
    close(result[1]);
    if (output[1] >= 0)
        close(output[1]);
    int status = 0;
    while (child > 0) {
        readSome(outputRead, ending.output, 5);
        if (waitpid(child, &status, WNOHANG) == child) {
            ending.finished = true;
            break;
        }
        if (setup.realCap.count() > 0 && std::chrono::steady_clock::now() - start >= setup.realCap) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        if (setup.whileRunning)
            setup.whileRunning(child, ending.output);
    }
    ending.realSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ending.exitStatus = child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    readAvailable(outputRead, ending.output, setup.terminal < 0 ? 0 : 50);
    readAvailable(result[0], ending.result, 0);
    close(result[0]);
    if (output[0] >= 0)
        close(output[0]);
    return ending;
}
