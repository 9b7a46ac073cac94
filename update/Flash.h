// One image: upload, flash request and the supervision of the controller's
// events until the Active controller has finished or begins to reboot; and
// the watch for a flash that is already running before an update begins.
#pragma once

#include <string>

#include "update/UpdateContext.h"

// 0 once the controllers begin to reboot into the image, or the status already
// reported. An intermediate image gives the deployment manager no lines.
int flashImage(cvUpdateContext& context, const std::string& imagePath, bool intermediate);

// True when the enclosure's events show a flash within the given seconds.
bool checkFlashInProgress(cvUpdateContext& context, int seconds);
