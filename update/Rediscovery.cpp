// One image flashed, and the wait until the rebooted controllers answer again.
#include "update/Rediscovery.h"

#include <string>

#include "app/Status.h"
#include "update/CommandResult.h"
#include "update/Discovery.h"
#include "update/Flash.h"
#include "update/Texts.h"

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

Rediscovery rediscoverControllers(cvUpdateContext& context, bool standbyExpected)
{
    // The controllers do not answer for a while: the console stays quiet, the log gets every entry.
    cvQuietReporter quiet(context.out());
    bool activeWithoutStandby = false;
    for (int attempt = 1; attempt <= MAX_ATTEMPTS; ++attempt) {
        if (attempt > 1)
            context.clock->sleepMilliseconds(RETRY_PAUSE_MS);
        const int status = discoverEnclosure(context, quiet, false);
        if (status == CONTROLLER_PASSWORD_REFUSED)
            return Rediscovery::PASSWORD_REFUSED;
        if (status != 0 && verificationFailed(context.client.get()))
            return Rediscovery::UNVERIFIED;
        if (status == 0 && context.enclosure.activeBay != 0) {
            if (!standbyExpected || context.enclosure.standbyPresent)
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

int flashAndRecover(cvUpdateContext& context, const std::string& imagePath, bool intermediate)
{
    const int status = flashImage(context, imagePath, intermediate);
    if (status != 0)
        return status;

    cvCommandClient& client = *context.client;
    client.reset(); // the flash ended the controller session
    context.clock->sleepMilliseconds(REBOOT_WAIT_MS);
    const bool standbyBefore = context.enclosure.standbyPresent;
    client.setTimeout(REDISCOVERY_TIMEOUT_SECONDS);
    resetDiscovery(context);
    const Rediscovery outcome = rediscoverControllers(context, standbyBefore);
    int result = 0;
    if (outcome == Rediscovery::UNVERIFIED) {
        // Reported like the same failure at the first discovery.
        result = commandResult(&client, &context.out());
    } else if (outcome != Rediscovery::BACK) {
        context.out().report(STATUS_NOT_BACK_AFTER_REBOOT, rediscoveryFailureText(outcome));
        result = STATUS_NOT_BACK_AFTER_REBOOT;
    }
    client.setTimeout(COMMAND_TIMEOUT_SECONDS);
    return result;
}

void resetDiscovery(cvUpdateContext& context)
{
    EnclosureRecord& enclosure = context.enclosure;
    enclosure.loggedInBay = 0;
    enclosure.standbyPresent = false;
    enclosure.activeBay = 0;
    enclosure.standbyBay = 0;
    enclosure.rackName.clear();
    enclosure.fileToken.clear();
    resetStatistics(context.statistics, true);
    context.enhancedFlash = false;
}
