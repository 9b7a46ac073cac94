// Runs a piece of driver code in a child process whose standard input and
// output are a pseudo-terminal, types keys into it once the child has put
// the terminal in raw mode (or signals it then), collects what it echoed
// and tells whether it left the terminal's settings as it found them.
//
//     const TerminalSession session = runOnTerminal(typing({"alice\r"}), [] { endChild(readName()); });
#pragma once

#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"

struct TerminalSetup {
    // Typed once the child reads the terminal raw, a chunk at a time with a
    // pause between chunks as between key presses.
    std::vector<std::string> keys;
    // Typing waits for this text on the screen too; empty: for raw mode alone.
    std::string typeAfter;
    // Sent to the child when it reads raw, in place of the keys; 0: none.
    int signalInstead = 0;
    unsigned short columns = 0; // of the terminal; 0 leaves the pseudo-terminal's default
    std::chrono::milliseconds realCap{10000};
};

// Typing `keys` and nothing else.
inline TerminalSetup typing(std::vector<std::string> keys)
{
    TerminalSetup setup;
    setup.keys = std::move(keys);
    return setup;
}

// ChildEnding::output is what the child wrote to the terminal.
struct TerminalSession : ChildEnding {
    bool settingsKept = false; // the terminal settings after equal those before
};

namespace pseudoTerminalDetail {

inline bool sameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

inline bool readsRaw(int slave)
{
    termios now{};
    return tcgetattr(slave, &now) == 0 && (now.c_lflag & ICANON) == 0;
}

// Until the child has read every typed byte, so the next chunk is a key press of its own.
inline void waitUntilRead(int slave, std::chrono::steady_clock::time_point deadline)
{
    int pending = 0;
    while (std::chrono::steady_clock::now() < deadline && ioctl(slave, TIOCINQ, &pending) == 0 && pending > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace pseudoTerminalDetail

// body runs in the child with the terminal as fd 0 and 1 and ends the process
// itself (endChild hands the parent its result).
inline TerminalSession runOnTerminal(const TerminalSetup& setup, const std::function<void()>& body)
{
    using namespace pseudoTerminalDetail;
    TerminalSession session;
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = setup.columns;
    if (openpty(&master, &slave, nullptr, nullptr, setup.columns > 0 ? &size : nullptr) != 0)
        return session;
    // Not for the emulators other threads start meanwhile.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    termios before{};
    tcgetattr(slave, &before);
    const auto deadline = std::chrono::steady_clock::now() + setup.realCap;
    bool prompted = false;
    ChildSetup child;
    child.terminal = slave;
    child.terminalMaster = master;
    child.realCap = setup.realCap;
    // Keys typed before the child reads raw would be taken as a canonical line: type as a person would.
    child.whileRunning = [&](pid_t pid, const std::string& screen) {
        if (prompted || !readsRaw(slave) ||
            (!setup.typeAfter.empty() && screen.find(setup.typeAfter) == std::string::npos))
            return;
        prompted = true;
        if (setup.signalInstead != 0) {
            kill(pid, setup.signalInstead);
            return;
        }
        for (std::size_t i = 0; i < setup.keys.size(); ++i) {
            if (i > 0) {
                waitUntilRead(slave, deadline);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            if (write(master, setup.keys[i].data(), setup.keys[i].size()) < 0)
                return;
        }
    };
    static_cast<ChildEnding&>(session) = runInChild(body, child);
    termios after{};
    tcgetattr(slave, &after);
    session.settingsKept = sameSettings(before, after);
    close(master);
    close(slave);
    return session;
}
