// The texts that present a discovered enclosure.
#pragma once

#include <string>

#include "update/Discovery.h"
#include "update/UpdateContext.h"

// The discovery report written to the discovery file.
std::string buildDiscoveryReport(const EnclosureRecord& enclosure);

// The console summary shown before an update.
std::string buildEnclosureSummary(const EnclosureRecord& enclosure);

// The summary shown after the final report of an update: each bay's role and
// firmware before and after, how long the update took and where the log is.
std::string buildUpdateSummary(const EnclosureRecord& before, const EnclosureRecord& after, long seconds,
                               const std::string& logPath);

// The discovery report to the reporter (console and discovery file), then the
// log line that ends a discovery-only run; 0, or STATUS_DISCOVERY_FILE (reported)
// when the discovery file could not be written.
int writeDiscoveryReport(cvUpdateContext& context);

// Shows the summary; 0, or STATUS_NOT_ON_ACTIVE (reported) when the session
// is not on the Active controller.
int showEnclosure(cvUpdateContext& context);
