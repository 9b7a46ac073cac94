// The text of the report printed after a complete update.
#pragma once

#include <string>

#include "update/EnclosureRecord.h"

// "CV Firmware Version after REBOOT:\n" and the Active controller's identity.
std::string finalReportText(const EnclosureRecord& enclosure);
