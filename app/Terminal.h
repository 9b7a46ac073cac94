// Raw-mode line reading from the terminal on standard input.
#pragma once

#include <string>

enum { TERMINAL_LINE_READ = 0, TERMINAL_FAILED = 1, TERMINAL_CANCELLED = 2 };

// mask '\0' echoes the typed characters, any other character is echoed instead.
int readTerminalLine(std::string& out, char mask);
