// The update procedure, from the discovered enclosure to every image flashed,
// and the line that announces each image of an update.
#pragma once

#include <string>

#include "update/UpdateContext.h"

// From the discovered enclosure to every image flashed and the controllers
// answering again: 0; STATUS_NOTHING_TO_DO after the discovery report of a
// discovery-only run; otherwise the status (already reported) of the first failure.
int runUpdate(cvUpdateContext& context);

// "Updating CV firmware to version M.mm ..." with " Step step of stepTotal"
// appended when the update has more than one image (stepTotal above 0).
std::string updateStepText(int versionCode, int step, int stepTotal);
