// What discovery knows about the enclosure. Per-bay arrays are indexed by bay
// number; slot 0 is never used.
#pragma once

#include <string>

#include "protocol/Records.h"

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
