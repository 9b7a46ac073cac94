// Runs one emulator: loads the scenario, serves until SIGTERM or SIGINT.
#pragma once

#include "sim/EmuOptions.h"

// The process exit status: 0 after a clean stop, EMU_EXIT_USAGE for a bad
// scenario, EMU_EXIT_LISTEN when the address or the certificate cannot be used.
int runEmulator(const EmuOptions& options);
