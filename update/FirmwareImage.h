// Reading the firmware version out of an image file.
#pragma once

#include <string>

#include "update/UpgradePath.h"

// 0 with path.imageVersionCode set, or -1 with path.message and path.status
// (STATUS_FILE_INACCESSIBLE for a file that cannot be opened, STATUS_OTHER_FAILURE otherwise) describing why.
int readFirmwareImage(UpgradePath& path, const std::string& file);
