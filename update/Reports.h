// The texts that present a discovered enclosure.
#pragma once

#include <string>

#include "update/EnclosureRecord.h"

// The discovery report written to the discovery file.
std::string buildDiscoveryReport(const EnclosureRecord& enclosure);

// The console summary shown before an update.
std::string buildEnclosureSummary(const EnclosureRecord& enclosure);
