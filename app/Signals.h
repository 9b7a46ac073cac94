// SIGINT, SIGTERM, SIGHUP and SIGQUIT are handled on a thread of their own, so
// the report of an interruption never runs inside stdio or malloc of an
// interrupted thread.
#pragma once

#include <termios.h>
#include <string>

class cvUpgrade;

// Blocks these signals in the calling thread; threads created later inherit
// the mask. Call before any other thread starts. False on failure.
bool blockTerminationSignals();
// Starts the detached thread that waits for any of them and ends the process
// with the interruption report. False when the thread cannot be started.
bool startSignalThread(cvUpgrade& app);
// The work done for a signal that arrived: report, then exit status 120.
[[noreturn]] void endRunOnSignal(cvUpgrade& app, int signalNumber);

// What the signal thread needs to know about the run, published by the main
// thread: the log file, and the terminal settings to put back while a prompt
// holds the terminal in raw mode.
namespace cvInterrupt {

void publishLogPath(const std::string& path);
std::string logPath();

// Called before the terminal is switched to raw mode, with the settings to restore.
void promptStarted(const termios& saved);
void promptEnded();
// Puts back the settings of an active prompt; nothing when no prompt is active.
void restoreTerminal();

} // namespace cvInterrupt
