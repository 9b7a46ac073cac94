// Runs a piece of driver code in a child process whose standard input and
// output are a pseudo-terminal, types keys into it once the child has put
// the terminal in raw mode, and collects what the child echoed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct TerminalSession {
    std::string echo;          // what the child wrote to the terminal
    std::string payload;       // what the child body returned
    bool settingsKept = false; // the terminal settings after equal those before
    bool finished = false;     // the child ended within the time limit
};

namespace pseudoTerminalDetail {

inline bool sameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

inline void readAvailable(int fd, std::string& into, int waitMs)
{
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN)) {
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        into.append(buffer, static_cast<size_t>(n));
    }
}

// Until the child has read every typed byte, so the next chunk is a key press of its own.
inline void waitUntilRead(int slave, std::chrono::steady_clock::time_point deadline)
{
    int pending = 0;
    while (std::chrono::steady_clock::now() < deadline && ioctl(slave, TIOCINQ, &pending) == 0 && pending > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace pseudoTerminalDetail

// body runs in the child with the terminal as fd 0 and 1; its result is the
// payload. Each chunk of keys is typed at once, with a pause between chunks
// as between key presses (an escape sequence ends where the input pauses).
inline TerminalSession runOnTerminal(const std::vector<std::string>& chunks, const std::function<std::string()>& body)
{
    using namespace pseudoTerminalDetail;
    TerminalSession session;
    int master = -1;
    int slave = -1;
    int result[2];
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(result) != 0)
        return session;
    termios before{};
    tcgetattr(slave, &before);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        close(master);
        close(result[0]);
        const std::string payload = body();
        fflush(stdout);
        if (write(result[1], payload.data(), payload.size()) < 0)
            _exit(1);
        _exit(0);
    }
    close(result[1]);
    // Type only once the child reads in raw mode, so the line discipline changes nothing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    termios now{};
    while (std::chrono::steady_clock::now() < deadline && tcgetattr(slave, &now) == 0 && (now.c_lflag & ICANON))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (const std::string& keys : chunks) {
        if (write(master, keys.data(), keys.size()) < 0)
            break;
        waitUntilRead(slave, deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        readAvailable(master, session.echo, 10);
        if (waitpid(child, &status, WNOHANG) == child) {
            session.finished = true;
            break;
        }
    }
    if (!session.finished) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    readAvailable(master, session.echo, 50);
    readAvailable(result[0], session.payload, 50);
    termios after{};
    tcgetattr(slave, &after);
    session.settingsKept = sameSettings(before, after);
    close(result[0]);
    close(master);
    close(slave);
    return session;
}
