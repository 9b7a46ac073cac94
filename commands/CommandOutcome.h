// What one command changes in its session state. The worker collects it
// while it runs and applies it in one step when it publishes, so a cancelled
// worker changes nothing and a command changes only what it set.
#pragma once

#include <optional>
#include <string>

#include "commands/SessionState.h"

struct cvCommandOutcome {
    std::optional<int> status;
    std::optional<std::string> errorText;
    std::optional<std::string> sessionKey;
    std::optional<int> bay;
    std::optional<bool> subscribed;
    std::optional<int> subscriptionId;
    std::optional<cvConnectionFailure> connectionFailure;
    // The records and texts the command fills are written only on success.
    bool resultsReady = false;

    void succeed()
    {
        status = 0;
        resultsReady = true;
    }
    void applyTo(cvSessionValues& values) const;
};
