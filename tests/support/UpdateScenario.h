// The enclosure that the whole-run tests update and disturb: an Active
// controller in bay 1 and a Standby in bay 2, both at 3.50, each with a
// system log that names its bay, one account, and emulator timings short
// enough for the fast clock (the scenario format: docs/emulator.md); and the
// command lines that update it or discover it.
//
//     EmulatorProcess emu("127.0.0.9", updateScenario(faultList(R"({"operation": "getCvId", ...})")));
//     ArgumentVector args(updateCommandLine("127.0.0.9", image, logs));
#pragma once

#include <string>
#include <vector>

#include "support/EmulatorProcess.h"

constexpr const char* SCENARIO_USER = "admin";
constexpr const char* SCENARIO_PASSWORD = "secret";

struct ScenarioTiming {
    int flashSteps = 3;
    // From the Active's last flash event to the flash answer: the events end the supervision.
    int flashAnswerDelayMs = 400;
    int rebootDowntimeMs = 100;
    // Heartbeats keep the event polls answered between the flash phases, so that the silence
    // rule, which the fast clock shortens to a fraction of a second, never ends a flash under load.
    int heartbeatMs = 20;
};

// The scenario's "timing" member.
inline std::string scenarioTiming(const ScenarioTiming& timing)
{
    return R"("timing": {"flashSteps": )" + std::to_string(timing.flashSteps) +
           R"(, "flashStepMs": 20, "standbyRebootMs": 50, "flashAnswerDelayMs": )" +
           std::to_string(timing.flashAnswerDelayMs) + R"(, "rebootDelayMs": 0, "rebootDowntimeMs": )" +
           std::to_string(timing.rebootDowntimeMs) + R"(, "heartbeatMs": )" + std::to_string(timing.heartbeatMs) + "}";
}

// The scenario with `members` (such as faultList(...) or R"("standbyReturns": false)") added to it.
inline std::string updateScenario(const std::string& members = std::string(), const ScenarioTiming& timing = {})
{
    return std::string(R"({"user": ")") + SCENARIO_USER + R"(", "password": ")" + SCENARIO_PASSWORD + R"(",
    "controllers": [
        {"bay": 1, "role": "ACTIVE", "fwVersion": "3.50", "syslog": "bay one: flash accepted"},
        {"bay": 2, "role": "STANDBY", "fwVersion": "3.50", "syslog": "bay two: flash accepted"}], )" +
           scenarioTiming(timing) + (members.empty() ? "" : ", " + members) + "}";
}

// The scenario member that lists `faults`, the fault objects separated by commas.
inline std::string faultList(const std::string& faults)
{
    return R"("faults": [)" + faults + "]";
}

// An interactive update of the image on the controller at `target`, logging under `logDirectory`.
inline std::vector<std::string> updateCommandLine(const std::string& target, const std::string& image,
                                                  const std::string& logDirectory,
                                                  const std::string& caFile = EmulatorProcess::caFile())
{
    return {"-target", target, "-user",   SCENARIO_USER, "-passwd", SCENARIO_PASSWORD,
            "-file",   image,  "-cacert", caFile,        "-l",      logDirectory};
}

// A discovery-only run against the controller at `target`, logging under `logDirectory`.
inline std::vector<std::string> discoveryCommandLine(const std::string& target, const std::string& logDirectory)
{
    return {"-d",
            "-target",
            target,
            "-user",
            SCENARIO_USER,
            "-passwd",
            SCENARIO_PASSWORD,
            "-cacert",
            EmulatorProcess::caFile(),
            "-l",
            logDirectory};
}
