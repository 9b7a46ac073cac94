// The update procedure, from the discovered enclosure to every image flashed,
// and the line that announces each image of an update.
#pragma once

#include <string>

// "Updating CV firmware to version M.mm ..." with " Step step of stepTotal"
// appended when the update has more than one image (stepTotal above 0).
std::string updateStepText(int versionCode, int step, int stepTotal);
