// Finding the controllers again after the reboot that ends a flash.
#pragma once

class cvUpgrade;

enum class Rediscovery {
    BACK,             // the Active answered, and the Standby when one was there before
    PASSWORD_REFUSED, // the login was refused: the password changed meanwhile
    STANDBY_MISSING,  // the Active answered without the Standby that was there before
    ACTIVE_MISSING,   // no Active answered
    UNVERIFIED,       // the controller's identity or the CA file failed: no retry can mend that
};

// Up to 40 discoveries 15 seconds apart with a quiet console; the caller has
// cleared the discovery record and set the reboot time-out.
Rediscovery rediscoverControllers(cvUpgrade& app, bool standbyExpected);

// The text reported with STATUS_NOT_BACK_AFTER_REBOOT for a rediscovery that did not succeed.
const char* rediscoveryFailureText(Rediscovery outcome);
