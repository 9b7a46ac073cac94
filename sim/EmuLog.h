// The emulator's own log: one line per step on standard error.
#pragma once

#include <string>

void emuLog(const std::string& line);
