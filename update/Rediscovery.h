// One image flashed, and finding the controllers again after the reboot that ends the flash.
#pragma once

#include <string>

#include "update/UpdateContext.h"

enum class Rediscovery {
    BACK,             // the Active answered, and the Standby when one was there before
    PASSWORD_REFUSED, // the login was refused: the password changed meanwhile
    STANDBY_MISSING,  // the Active answered without the Standby that was there before
    ACTIVE_MISSING,   // no Active answered
    UNVERIFIED,       // the controller's identity or the CA file failed: no retry can mend that
};

// Up to 40 discoveries 15 seconds apart with a quiet console; the caller has
// cleared the discovery record and set the reboot time-out.
Rediscovery rediscoverControllers(cvUpdateContext& context, bool standbyExpected);

// The text reported with STATUS_NOT_BACK_AFTER_REBOOT for a rediscovery that did not succeed.
const char* rediscoveryFailureText(Rediscovery outcome);

// Flashes the image, waits for the reboot and finds the controllers again;
// 0, or the status already reported.
int flashAndRecover(cvUpdateContext& context, const std::string& imagePath, bool intermediate);

// Clears what the last discovery learnt of the session before the controllers are found again.
void resetDiscovery(cvUpdateContext& context);
