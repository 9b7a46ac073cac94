// Reading the firmware version out of an image file.
#pragma once

#include <string>

#include "update/UpgradePath.h"

// 0 with path.imageVersionCode set, or -1 with path.message and path.status
// (1010 for a file that cannot be opened, 4166 otherwise) describing why.
int readFirmwareImage(UpgradePath& path, const std::string& file);
