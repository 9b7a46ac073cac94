// One image flashed, and the wait until the rebooted controllers answer again.
#include "update/Rediscovery.h"

#include <string>

#include "app/Status.h"
#include "app/Texts.h"
#include "app/Application.h"
#include "update/CommandResult.h"
#include "update/Discovery.h"

namespace {
constexpr int MAX_ATTEMPTS = 40;
constexpr int RETRY_PAUSE_MS = 15000;

// A certificate the controller came back with, or a CA file that changed, fails every attempt alike.
bool verificationFailed(const cvCommandClient* client)
{
    std::string text;
    int code = 0;
    if (client == nullptr || !client->lastError(text, code))
        return false;
    return code == STATUS_IDENTITY_UNVERIFIED || code == STATUS_CA_FILE_UNUSABLE;
}
} // namespace

Rediscovery rediscoverControllers(cvUpgrade& app, bool standbyExpected)
{
    // The controllers do not answer for a while: the console stays quiet, the log gets every entry.
    cvQuietReporter quiet(app.out());
    bool activeWithoutStandby = false;
    for (int attempt = 1; attempt <= MAX_ATTEMPTS; ++attempt) {
        if (attempt > 1)
            app.clock->sleepMilliseconds(RETRY_PAUSE_MS);
        const int status = discoverEnclosure(app, quiet, false);
        if (status == CONTROLLER_PASSWORD_REFUSED)
            return Rediscovery::PASSWORD_REFUSED;
        if (status != 0 && verificationFailed(app.client.get()))
            return Rediscovery::UNVERIFIED;
        if (status == 0 && app.enclosure.activeBay != 0) {
            if (!standbyExpected || app.enclosure.standbyPresent)
                return Rediscovery::BACK;
            activeWithoutStandby = true;
        }
        if (status == STATUS_UNREACHABLE || status == STATUS_CONTROLLER_UNREACHABLE)
            (void)quiet.logLine(cvText::RETRYING);
    }
    return activeWithoutStandby ? Rediscovery::STANDBY_MISSING : Rediscovery::ACTIVE_MISSING;
}

const char* rediscoveryFailureText(Rediscovery outcome)
{
    switch (outcome) {
    case Rediscovery::PASSWORD_REFUSED:
        return cvText::PASSWORD_CHANGED;
    case Rediscovery::STANDBY_MISSING:
        return cvText::STANDBY_NOT_RESPONDING;
    case Rediscovery::ACTIVE_MISSING:
    case Rediscovery::UNVERIFIED:
    case Rediscovery::BACK:
        break;
    }
    return cvText::ACTIVE_NOT_RESPONDING;
}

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
    if (outcome == Rediscovery::UNVERIFIED) {
        // Reported like the same failure at the first discovery.
        result = commandResult(client.get(), &out());
    } else if (outcome != Rediscovery::BACK) {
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
