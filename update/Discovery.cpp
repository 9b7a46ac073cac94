#include "update/Discovery.h"

#include "update/CommandResult.h"
#include "update/UpdateContext.h"
#include "update/VersionCode.h"

namespace {

// Waits for one per-bay command that `started` tells was launched. A failure
// of the session's own bay is reported and returned; any other bay is skipped
// silently through `skipBay`, since an empty bay or a silent partner must not
// stop discovery.
int finishBayCommand(cvUpdateContext& context, cvReporter& out, int bay, bool started, int code, bool& skipBay)
{
    if (!started) {
        return reportClientError(context.client.get(), out);
    }
    awaitCommand(context.client.get(), *context.clock, code);
    if (commandResult(context.client.get(), nullptr) == 0) {
        return 0;
    }
    if (bay == context.enclosure.loggedInBay) {
        return commandResult(context.client.get(), &out);
    }
    skipBay = true;
    return 0;
}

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

    client->setBay(enclosure.loggedInBay);
    if (!client->startGetRackName(enclosure.rackName)) {
        return reportClientError(client, out);
    }
    awaitCommand(client, *context.clock, CMD_GET_RACK_NAME);
    return commandResult(client, &out);
}
