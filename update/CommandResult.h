// How the command layer's last error turns into the status of an update step.
#pragma once

#include "commands/CommandClient.h"
#include "update/Clock.h"
#include "update/Reporter.h"

// Polls until the command with this code has finished; nothing without a client.
void awaitCommand(cvCommandClient* client, cvClock& clock, int code);
// 0, or the step status of the client's last error, reported to out unless out is null.
int commandResult(const cvCommandClient* client, cvReporter* out);
// Reports the client's last error; always a failure.
int reportClientError(const cvCommandClient* client, cvReporter& out);
