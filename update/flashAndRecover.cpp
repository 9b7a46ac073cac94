// One image flashed, and the wait until the rebooted controllers answer again.
#include <string>

#include "app/Application.h"
#include "app/Status.h"
#include "update/rediscovery.h"

namespace {
// The controllers need this long to flash and restart before they can answer.
constexpr int REBOOT_WAIT_MS = 80000;
constexpr int REDISCOVERY_TIMEOUT_SECONDS = 60;
constexpr int COMMAND_TIMEOUT_SECONDS = 900;
} // namespace

int cvUpgrade::flashAndRecover(const std::string& imagePath, bool intermediate)
{
    const int status = flashImage(imagePath, intermediate);
    if (status != 0)
        return status;

    client->reset(); // the flash ended the controller session
    clock->sleepMilliseconds(REBOOT_WAIT_MS);
    const bool standbyBefore = enclosure.standbyPresent;
    client->setTimeout(REDISCOVERY_TIMEOUT_SECONDS);
    resetDiscovery();
    const Rediscovery outcome = rediscoverControllers(*this, standbyBefore);
    int result = 0;
    if (outcome != Rediscovery::BACK) {
        reportStatus(rediscoveryFailureText(outcome), STATUS_NOT_BACK_AFTER_REBOOT);
        result = STATUS_NOT_BACK_AFTER_REBOOT;
    }
    client->setTimeout(COMMAND_TIMEOUT_SECONDS);
    return result;
}

void cvUpgrade::resetDiscovery()
{
    enclosure.loggedInBay = 0;
    enclosure.standbyPresent = false;
    enclosure.activeBay = 0;
    enclosure.standbyBay = 0;
    enclosure.rackName.clear();
    enclosure.fileToken.clear();
    resetStatistics(true);
    enhancedFlash = false;
}
