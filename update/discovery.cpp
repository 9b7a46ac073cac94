/*
 * Logs in to the enclosure and fills app.enclosure with what the controllers in bays 1 and 2
 * report. Every command runs in the same order: start it, await its code, then check its result.
 * The start calls receive the record fields the replies belong in, and classifyBay then turns a
 * bay's reported role into activeBay or standbyBay. The login comes first and the session's own
 * bay second, because the handling of later failures depends on knowing that bay.
 */
#include "app/Application.h"
#include "update/versionCode.h"

namespace {

// Waits for one per-bay command that `started` tells was launched. A failure
// of the session's own bay is reported and returned; any other bay is skipped
// silently through `skipBay`, since an empty bay or a silent partner must not
// stop discovery.
int finishBayCommand(cvUpgrade& app, int bay, bool started, int code, bool& skipBay)
{
    if (!started) {
        return app.reportClientError();
    }
    app.awaitCommand(code);
    if (app.checkCommandResult(false) == 0) {
        return 0;
    }
    // The quiet check above has already failed; checking again with true reports the same failure
    // and yields the status to return.
    if (bay == app.enclosure.loggedInBay) {
        return app.checkCommandResult(true);
    }
    skipBay = true;
    return 0;
}

// Needs the info and status records of this bay already filled, so discoverBay calls it only after
// all its queries have succeeded.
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

int discoverBay(cvUpgrade& app, int bay)
{
    cvCommandClient& client = *app.client;
    EnclosureRecord& enclosure = app.enclosure;
    bool skipBay = false;
    client.setBay(bay);
    int status = finishBayCommand(app, bay, client.startGetCvInfo(enclosure.info[bay]), CMD_GET_CV_INFO, skipBay);
    // A skipped bay returns 0 here, which the caller can't tell from success, and its role stays
    // unclassified.
    if (status != 0 || skipBay) {
        return status;
    }
    status = finishBayCommand(app, bay, client.startGetCvStatus(enclosure.status[bay]), CMD_GET_CV_STATUS, skipBay);
    if (status != 0 || skipBay) {
        return status;
    }
    status = finishBayCommand(app, bay, client.startGetCvNetworkInfo(enclosure.network[bay]), CMD_GET_CV_NETWORK_INFO,
                              skipBay);
    if (status != 0 || skipBay) {
        return status;
    }
    classifyBay(enclosure, bay);
    return 0;
}

} // namespace

int cvUpgrade::discoverEnclosure(bool reportLoginFailure)
{
    if (client == nullptr) {
        return reportClientError();
    }
    enclosure.activeBay = 0;
    enclosure.standbyBay = 0;

    if (!client->startLogin(settings.userName, settings.password)) {
        return reportClientError();
    }
    awaitCommand(CMD_LOGIN);
    // The flag affects just this check, so rediscovery can retry a failed login quietly while
    // later failures are still reported.
    if (const int status = checkCommandResult(reportLoginFailure); status != 0) {
        return status;
    }

    // Must precede the bay loop: finishBayCommand compares each bay with loggedInBay to decide
    // whether a failure ends discovery.
    if (!client->startGetCvId(enclosure.loggedInBay)) {
        return reportClientError();
    }
    awaitCommand(CMD_GET_CV_ID);
    if (const int status = checkCommandResult(true); status != 0) {
        return status;
    }

    // A skipped bay never reaches classifyBay, so a Standby from an earlier discovery would
    // survive without this reset.
    enclosure.standbyBay = 0;
    enclosure.standbyPresent = false;
    for (int bay = 1; bay <= 2; ++bay) {
        if (const int status = discoverBay(*this, bay); status != 0) {
            return status;
        }
    }

    // The loop leaves the client addressing bay 2, so it is pointed back at the session's own bay
    // for the rack name.
    client->setBay(enclosure.loggedInBay);
    if (!client->startGetRackName(enclosure.rackName)) {
        return reportClientError();
    }
    awaitCommand(CMD_GET_RACK_NAME);
    return checkCommandResult(true);
}
