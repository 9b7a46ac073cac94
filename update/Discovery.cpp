/*
 * Learns which controller sits in which bay, and finds the controllers again after a reboot. A
 * discovery logs in, asks for the session's own bay, queries both bays and then reads the rack
 * name. Each command is awaited and checked before the next starts, because they share one client
 * and its last error. The own bay must be known before the bays are queried, since it decides
 * whether a failed query ends discovery or is passed over. Rediscovery repeats this sequence with
 * pauses and reduces the outcome to one enum value.
 */
#include "update/Discovery.h"

#include <string>

#include "base/Status.h"
#include "update/CommandResult.h"
#include "update/Texts.h"
#include "update/UpdateContext.h"
#include "update/VersionPolicy.h"

namespace {

// Waits for one per-bay command that `started` tells was launched. A failure
// of the session's own bay is reported and returned; any other bay is skipped
// silently through `skipBay`, since an empty bay or a silent partner must not
// stop discovery.
int finishBayCommand(cvUpdateContext& context, cvReporter& out, int bay, bool started, int code, bool& skipBay)
{
    // A command that could not be started counts as a failure in either bay; skipping is only for
    // commands that ran and failed.
    if (!started) {
        return reportClientError(context.client.get(), out);
    }
    awaitCommand(context.client.get(), *context.clock, code);
    if (commandResult(context.client.get(), nullptr) == 0) {
        return 0;
    }
    // The first look at the result had no reporter. It is read again here so that only the own
    // bay's failure is shown.
    if (bay == context.enclosure.loggedInBay) {
        return commandResult(context.client.get(), &out);
    }
    skipBay = true;
    return 0;
}

// Needs the bay's info and status already fetched. A bay that discoverBay skips never gets here,
// so a silent bay 2 leaves a Standby found in bay 1 in place, whereas a bay 2 that answers with
// another role removes it.
void classifyBay(EnclosureRecord& enclosure, int bay)
{
    ControllerInfoEntry& info = enclosure.info[bay];
    switch (enclosure.status[bay].cvRole) {
    case CV_ROLE_ACTIVE:
        enclosure.activeBay = bay;
        parseVersionCode(info.fwVersion, info.fwVersionCode);
        break;
    case CV_ROLE_STANDBY:
        enclosure.standbyBay = bay;
        enclosure.standbyPresent = true;
        parseVersionCode(info.fwVersion, info.fwVersionCode);
        break;
    default:
        // A later bay that is absent or in transition also clears an earlier Standby.
        enclosure.standbyBay = 0;
        enclosure.standbyPresent = false;
        break;
    }
}

int discoverBay(cvUpdateContext& context, cvReporter& out, int bay)
{
    cvCommandClient& client = *context.client;
    EnclosureRecord& enclosure = context.enclosure;
    bool skipBay = false;
    client.setBay(bay);
    int status =
        finishBayCommand(context, out, bay, client.startGetCvInfo(enclosure.info[bay]), CMD_GET_CV_INFO, skipBay);
    // A skipped bay returns 0 as well, so its remaining queries are not sent and discovery goes
    // on.
    if (status != 0 || skipBay) {
        return status;
    }
    status =
        finishBayCommand(context, out, bay, client.startGetCvStatus(enclosure.status[bay]), CMD_GET_CV_STATUS, skipBay);
    if (status != 0 || skipBay) {
        return status;
    }
    status = finishBayCommand(context, out, bay, client.startGetCvNetworkInfo(enclosure.network[bay]),
                              CMD_GET_CV_NETWORK_INFO, skipBay);
    if (status != 0 || skipBay) {
        return status;
    }
    classifyBay(enclosure, bay);
    return 0;
}

} // namespace

int discoverEnclosure(cvUpdateContext& context, cvReporter& out, bool reportLoginFailure)
{
    cvCommandClient* client = context.client.get();
    EnclosureRecord& enclosure = context.enclosure;
    if (client == nullptr) {
        return reportClientError(client, out);
    }
    // classifyBay sets activeBay but never clears it. Without this, a repeated discovery could
    // count an Active found by an earlier one.
    enclosure.activeBay = 0;
    enclosure.standbyBay = 0;

    if (!client->startLogin(context.settings.userName, context.settings.password)) {
        return reportClientError(client, out);
    }
    awaitCommand(client, *context.clock, CMD_LOGIN);
    if (const int status = commandResult(client, reportLoginFailure ? &out : nullptr); status != 0) {
        return status;
    }

    if (!client->startGetCvId(enclosure.loggedInBay)) {
        return reportClientError(client, out);
    }
    awaitCommand(client, *context.clock, CMD_GET_CV_ID);
    if (const int status = commandResult(client, &out); status != 0) {
        return status;
    }

    enclosure.standbyBay = 0;
    enclosure.standbyPresent = false;
    for (int bay = 1; bay <= 2; ++bay) {
        if (const int status = discoverBay(context, out, bay); status != 0) {
            return status;
        }
    }

    // The loop left the client on bay 2, so it is pointed back at the session's own bay.
    client->setBay(enclosure.loggedInBay);
    if (!client->startGetRackName(enclosure.rackName)) {
        return reportClientError(client, out);
    }
    awaitCommand(client, *context.clock, CMD_GET_RACK_NAME);
    return commandResult(client, &out);
}

namespace {
// Between 40 attempts lie 39 pauses, so the waiting alone takes up to 585 seconds, nearly ten
// minutes; the commands' own time comes on top.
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
    // Kept across attempts: once an Active was seen without its Standby, the Standby is named as
    // missing even if the last attempt found nothing.
    bool activeWithoutStandby = false;
    for (int attempt = 1; attempt <= MAX_ATTEMPTS; ++attempt) {
        const std::string attemptText =
            cvText::ATTEMPT_WAIT + std::to_string(attempt) + " of " + std::to_string(MAX_ATTEMPTS);
        if (attempt > 1)
            context.clock->sleepCountingDown(RETRY_PAUSE_MS, [&context, &attemptText](int leftMs) {
                context.out().waitLine(waitText(attemptText + " in ", leftMs, " s"));
            });
        context.out().waitLine(attemptText + " ...");
        // Login failures are to be expected during a reboot, so they are not reported even to the
        // quiet reporter.
        const int status = discoverEnclosure(context, quiet, false);
        // Waiting cannot mend a refused password, and each retry would send the same one again.
        if (status == CONTROLLER_PASSWORD_REFUSED)
            return Rediscovery::PASSWORD_REFUSED;
        if (status != 0 && verificationFailed(context.client.get()))
            return Rediscovery::UNVERIFIED;
        // Discovery can succeed while no bay reports the Active role; such an attempt is simply
        // repeated.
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
    // An unverified controller gets the same text as an Active that did not answer.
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

void resetDiscovery(cvUpdateContext& context)
{
    // The per-bay arrays keep their old contents; with both role bays at 0 they no longer count as
    // found.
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
