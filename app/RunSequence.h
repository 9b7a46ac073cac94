// The phases of one run, in order; the first non-zero status ends it.
#pragma once

#include <string>

#include "update/Discovery.h"

class cvUpgrade;

// Status of the run: STATUS_UPDATE_FINISHED after a complete update, else the failing phase's.
int runSequence(cvUpgrade& app, int argc, char** argv);

// The text of the report printed after a complete update.
// "CV Firmware Version after REBOOT:\n" and the Active controller's identity.
std::string finalReportText(const EnclosureRecord& enclosure);
