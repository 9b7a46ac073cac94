// The update procedure, from the discovered enclosure to every image flashed,
// and the line that announces each image of an update.
#pragma once

#include <string>

#include "update/UpdateContext.h"

// From the discovered enclosure to every image flashed and the controllers
// answering again: 0; STATUS_NOTHING_TO_DO after the discovery report of a
// discovery-only run; STATUS_CHECK_WOULD_UPDATE when a check run ("-check")
// ends with the plan where the update would begin to watch, upload and flash;
// otherwise the status (already reported) of the first failure.
int runUpdate(cvUpdateContext& context);

// What an update decides before it touches the controllers, and a check run
// exactly as much: the image read and checked, the target settled, the
// intermediate steps planned, the enclosure shown and the version policy
// applied. 0 when the update would run, with stepsNeeded set when it goes
// through intermediate images; otherwise the status (already reported).
int planUpdate(cvUpdateContext& context, bool& stepsNeeded);

// "Would update bay 1 (Active) from 3.50 to 3.60 and bay 2 (Standby) from 3.50
// to 3.60", with " in 3 steps: 3.00, 3.10 and 3.60" when the update goes
// through intermediate images.
std::string wouldUpdateText(const EnclosureRecord& enclosure, const UpgradePath& path, bool stepsNeeded,
                            int targetVersionCode);

// "Updating CV firmware to version M.mm ..." with " Step step of stepTotal"
// appended when the update has more than one image (stepTotal above 0).
std::string updateStepText(int versionCode, int step, int stepTotal);
