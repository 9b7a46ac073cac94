// Discovery of the enclosure: login, the session's bay, each bay's controller
// and the rack name, and the record of what it learnt.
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
};

struct cvUpdateContext;

// Fills context.enclosure. 0, or the status of the first failure, reported to
// out (the login failure only when reportLoginFailure is set).
int discoverEnclosure(cvUpdateContext& context, cvReporter& out, bool reportLoginFailure);
