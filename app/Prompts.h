// The prompts of the driver: the questions asked on the terminal and the
// raw-mode line reading they share. The driver's prompting operations
// (askYesNo, prepareRun) are members of cvUpgrade, declared in Application.h.
#pragma once

#include <string>

enum { TERMINAL_LINE_READ = 0, TERMINAL_FAILED = 1, TERMINAL_CANCELLED = 2 };

// mask '\0' echoes the typed characters, any other character is echoed instead.
int readTerminalLine(std::string& out, char mask);
