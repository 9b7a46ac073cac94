// Discovery of the enclosure: login, the session's bay, each bay's controller
// and the rack name, and the record of what it learnt; and the controllers
// found again after the reboot that ends a flash.
#pragma once

#include <string>

#include "protocol/Records.h"
#include "update/Reporter.h"

// What discovery knows about the enclosure. Per-bay arrays are indexed by bay
// number; slot 0 is never used.
struct EnclosureRecord {
    int loggedInBay = 0;
    bool standbyPresent = false;
    int activeBay = 0;
    int standbyBay = 0;
    ControllerInfoEntry info[3];
    ControllerStatusEntry status[3];
    ControllerNetworkEntry network[3];
    std::string controllerLog[3];
    std::string rackName;
    std::string fileToken;

    // Whether a controller (the Active or the Standby) was found in the bay.
    bool holdsController(int bay) const { return bay == activeBay || bay == standbyBay; }
};

struct cvUpdateContext;

// Fills context.enclosure. 0, or the status of the first failure, reported to
// out (the login failure only when reportLoginFailure is set).
int discoverEnclosure(cvUpdateContext& context, cvReporter& out, bool reportLoginFailure);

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

// Clears what the last discovery learnt of the session before the controllers are found again.
void resetDiscovery(cvUpdateContext& context);
