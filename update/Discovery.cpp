#include "update/Discovery.h"

#include "app/Application.h"
#include "update/CommandResult.h"
#include "update/VersionCode.h"

namespace {

// Waits for one per-bay command that `started` tells was launched. A failure
// of the session's own bay is reported and returned; any other bay is skipped
// silently through `skipBay`, since an empty bay or a silent partner must not
// stop discovery.
int finishBayCommand(cvUpgrade& app, cvReporter& out, int bay, bool started, int code, bool& skipBay)
{
    if (!started) {
        return reportClientError(app.client.get(), out);
    }
    awaitCommand(app.client.get(), *app.clock, code);
    if (commandResult(app.client.get(), nullptr) == 0) {
        return 0;
    }
    if (bay == app.enclosure.loggedInBay) {
        return commandResult(app.client.get(), &out);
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

int discoverBay(cvUpgrade& app, cvReporter& out, int bay)
{
    cvCommandClient& client = *app.client;
    EnclosureRecord& enclosure = app.enclosure;
    bool skipBay = false;
    client.setBay(bay);
    int status = finishBayCommand(app, out, bay, client.startGetCvInfo(enclosure.info[bay]), CMD_GET_CV_INFO, skipBay);
    if (status != 0 || skipBay) {
        return status;
    }
    status =
        finishBayCommand(app, out, bay, client.startGetCvStatus(enclosure.status[bay]), CMD_GET_CV_STATUS, skipBay);
    if (status != 0 || skipBay) {
        return status;
    }
    status = finishBayCommand(app, out, bay, client.startGetCvNetworkInfo(enclosure.network[bay]),
                              CMD_GET_CV_NETWORK_INFO, skipBay);
    if (status != 0 || skipBay) {
        return status;
    }
    classifyBay(enclosure, bay);
    return 0;
}

} // namespace

int discoverEnclosure(cvUpgrade& app, cvReporter& out, bool reportLoginFailure)
{
    cvCommandClient* client = app.client.get();
    EnclosureRecord& enclosure = app.enclosure;
    if (client == nullptr) {
        return reportClientError(client, out);
    }
    enclosure.activeBay = 0;
    enclosure.standbyBay = 0;

    if (!client->startLogin(app.settings.userName, app.settings.password)) {
        return reportClientError(client, out);
    }
    awaitCommand(client, *app.clock, CMD_LOGIN);
    if (const int status = commandResult(client, reportLoginFailure ? &out : nullptr); status != 0) {
        return status;
    }

    if (!client->startGetCvId(enclosure.loggedInBay)) {
        return reportClientError(client, out);
    }
    awaitCommand(client, *app.clock, CMD_GET_CV_ID);
    if (const int status = commandResult(client, &out); status != 0) {
        return status;
    }

    enclosure.standbyBay = 0;
    enclosure.standbyPresent = false;
    for (int bay = 1; bay <= 2; ++bay) {
        if (const int status = discoverBay(app, out, bay); status != 0) {
            return status;
        }
    }

    client->setBay(enclosure.loggedInBay);
    if (!client->startGetRackName(enclosure.rackName)) {
        return reportClientError(client, out);
    }
    awaitCommand(client, *app.clock, CMD_GET_RACK_NAME);
    return commandResult(client, &out);
}

int cvUpgrade::discoverEnclosure(bool reportLoginFailure)
{
    return ::discoverEnclosure(*this, out(), reportLoginFailure);
}
