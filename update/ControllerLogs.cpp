// The controllers' own system logs, copied into this program's log after an update.
#include <string>

#include "app/Texts.h"
#include "app/Application.h"
#include "update/SafeText.h"

namespace {
constexpr int FIRST_BAY = 1;
constexpr int LAST_BAY = 2;
constexpr int WHOLE_LOG = 0;
} // namespace

int cvUpgrade::fetchControllerLogs()
{
    for (int bay = FIRST_BAY; bay <= LAST_BAY; ++bay) {
        client->setBay(bay);
        enclosure.controllerLog[bay].clear();
        if (!client->startGetSyslog(enclosure.controllerLog[bay], WHOLE_LOG))
            return reportClientError();
        awaitCommand(CMD_GET_SYSLOG);
        // Only the session's own controller must answer; its partner may be absent.
        if (checkCommandResult(false) != 0 && bay == enclosure.loggedInBay)
            return checkCommandResult(true);
    }
    return 0;
}

int cvUpgrade::writeControllerLogs()
{
    int status = fetchControllerLogs();
    if (status != 0)
        return status;
    for (int bay = FIRST_BAY; bay <= LAST_BAY; ++bay) {
        const char* heading = nullptr;
        if (bay == enclosure.activeBay)
            heading = cvText::ACTIVE_LOG;
        else if (bay == enclosure.standbyBay)
            heading = cvText::STANDBY_LOG;
        else
            continue;
        status = logLine(heading);
        if (status == 0)
            status = logUnstamped(logCopyText(enclosure.controllerLog[bay]));
        if (status != 0)
            return status;
    }
    return 0;
}
