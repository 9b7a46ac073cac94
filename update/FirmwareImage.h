// The firmware image file: its version and the directory it lies in.
#pragma once

#include <string>

#include "update/UpdateContext.h"
#include "update/VersionPolicy.h"

// 0 with path.imageVersionCode set and path.image holding the file open with
// its checksum and what was read of it, or -1 with path.message and path.status
// (STATUS_FILE_INACCESSIBLE for a file that cannot be opened, STATUS_OTHER_FAILURE
// otherwise, a FIFO or a device included) describing why.
int readFirmwareImage(UpgradePath& path, const std::string& file);

// Sets context.firmwareDirectory from the firmware file named in the settings;
// a bare file name lies in the working directory.
void findFirmwareDirectory(cvUpdateContext& context);
