// Reads the firmware version that a flashed image carries, the way the
// controller learns which version it runs after the reboot.
#pragma once

#include <string>

// 0 and the version code (major * 256 + minor; 0 when the image carries no
// version) on success; -1 when the file cannot be read or is not an image.
int readImageVersionCode(const std::string& path, int& versionCode);

// "M.mm" as the controller reports it in "fwVersion".
std::string versionText(int versionCode);
