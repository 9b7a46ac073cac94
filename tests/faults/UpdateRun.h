// The whole update that the fault matrix and the interruption tests disturb:
// a two-controller enclosure with short emulator timings, driven interactively
// through a clock two hundred times faster than real time.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/EmulatorProcess.h"
#include "support/TestSupport.h"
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

// The flash answer comes well after the last events, so the events end the
// supervision; heartbeats keep the polls answered between the flash phases.
inline std::string updateScenario(const std::string& faults = std::string())
{
    return std::string(R"({"user": "admin", "password": "secret",
    "controllers": [
        {"bay": 1, "role": "ACTIVE", "fwVersion": "3.50", "syslog": "bay one: flash accepted"},
        {"bay": 2, "role": "STANDBY", "fwVersion": "3.50", "syslog": "bay two: flash accepted"}],
    "timing": {"flashSteps": 3, "flashStepMs": 20, "standbyRebootMs": 50, "flashAnswerDelayMs": 400,
               "rebootDelayMs": 0, "rebootDowntimeMs": 100, "heartbeatMs": 20})") +
           (faults.empty() ? "" : R"(, "faults": [)" + faults + "]") + "}";
}

// An interactive update of the image on the controller at `target`, logging under `logDirectory`.
inline std::vector<std::string> updateCommandLine(const std::string& target, const std::string& image,
                                                  const std::string& logDirectory)
{
    return {"-target", target,      "-user", "admin",   "-passwd",
            "secret",  "-file",     image,   "-cacert", EmulatorProcess::caFile(),
            "-l",      logDirectory};
}
