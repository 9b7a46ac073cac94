// The whole update that the fault matrix and the interruption tests disturb:
// the two-controller enclosure of support/UpdateScenario.h, driven
// interactively through a clock two hundred times faster than real time.
#pragma once

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "support/UpdateScenario.h"
#include "support/WholeUpdateTest.h"

constexpr int UPDATE_SPEEDUP = 200;
// The reboot wait sped up (0.4 s) would end about when the emulator reboots, 0.4 s after the flash's
// last event, and find the controllers still at the old version: it lasts a second of real time.
constexpr int REAL_REBOOT_WAIT_MS = 1000;

// The sanitizer tree, several times slower, runs a sample of the whole runs.
#ifdef CV_SAMPLED_FAULTS
constexpr bool SAMPLED_FAULTS = true;
#else
constexpr bool SAMPLED_FAULTS = false;
#endif
