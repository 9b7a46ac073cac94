// What the signal thread needs to know about the run, published by the main
// thread: the log file, and the terminal settings to put back while a prompt
// holds the terminal in raw mode.
#pragma once

#include <termios.h>

#include <string>

namespace cvInterrupt {

void publishLogPath(const std::string& path);
std::string logPath();

// Called before the terminal is switched to raw mode, with the settings to restore.
void promptStarted(const termios& saved);
void promptEnded();
// Puts back the settings of an active prompt; nothing when no prompt is active.
void restoreTerminal();

} // namespace cvInterrupt
