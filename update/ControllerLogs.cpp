/*
 * Copies the controllers' system logs into the program's own log in two passes. The first points
 * the client at each bay in turn and fills one string per bay; the second starts only if the first
 * succeeded. Headings depend on the bay roles in the enclosure record, so discovery must have run
 * before.
 */
#include "update/ControllerLogs.h"

#include <string>

#include "update/CommandResult.h"
#include "update/SafeText.h"
#include "update/Texts.h"

namespace {
constexpr int FIRST_BAY = 1;
constexpr int LAST_BAY = 2;
constexpr int WHOLE_LOG = 0;
} // namespace

int fetchControllerLogs(cvUpdateContext& context)
{
    cvCommandClient* client = context.client.get();
    EnclosureRecord& enclosure = context.enclosure;
    for (int bay = FIRST_BAY; bay <= LAST_BAY; ++bay) {
        client->setBay(bay);
        // Emptied first, so that a bay that does not answer leaves no text from an earlier fetch.
        enclosure.controllerLog[bay].clear();
        if (!client->startGetSyslog(enclosure.controllerLog[bay], WHOLE_LOG))
            return reportClientError(client, context.out());
        awaitCommand(client, *context.clock, CMD_GET_SYSLOG);
        // Only the session's own controller must answer; its partner may be absent.
        if (commandResult(client, nullptr) != 0 && bay == enclosure.loggedInBay)
            return commandResult(client, &context.out());
    }
    // The client is now left on bay 2.
    return 0;
}

int writeControllerLogs(cvUpdateContext& context)
{
    int status = fetchControllerLogs(context);
    if (status != 0)
        return status;
    const EnclosureRecord& enclosure = context.enclosure;
    for (int bay = FIRST_BAY; bay <= LAST_BAY; ++bay) {
        // A bay with neither role is skipped, even if a log was fetched from it.
        const char* heading = nullptr;
        if (bay == enclosure.activeBay)
            heading = cvText::ACTIVE_LOG;
        else if (bay == enclosure.standbyBay)
            heading = cvText::STANDBY_LOG;
        else
            continue;
        status = context.out().logLine(heading);
        if (status == 0)
            status = context.out().logUnstamped(logCopyText(enclosure.controllerLog[bay]));
        if (status != 0)
            return status;
    }
    return 0;
}
