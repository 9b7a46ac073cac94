// The controllers' own system logs, copied into this program's log after an update.
#pragma once

#include "update/UpdateContext.h"

// Fetches both bays' logs into context.enclosure.controllerLog; only a failure
// of the session's own bay counts. 0, or the status already reported.
int fetchControllerLogs(cvUpdateContext& context);
// Fetches the logs and writes the Active's and the Standby's into the log under their headings.
int writeControllerLogs(cvUpdateContext& context);
