#include "update/Flash.h"

#include "app/Status.h"
#include "protocol/EventCodes.h"
#include "update/CommandResult.h"
#include "update/FlashSupervision.h"
#include "update/Texts.h"
#include "update/Upload.h"

namespace {
constexpr int EVENT_POLL_MS = 50;
// Without events for this long the flash counts as over (outside a Standby phase).
constexpr int SILENCE_LIMIT_MS = 30000;

// True when a poll brought a batch; false after the silence limit.
bool waitForEvents(cvCommandClient& client, cvClock& clock)
{
    for (int slept = 0;; slept += EVENT_POLL_MS) {
        if (client.pollEvents())
            return true;
        if (slept > SILENCE_LIMIT_MS)
            return false;
        clock.sleepMilliseconds(EVENT_POLL_MS);
    }
}

// Follows the events beside the running flash request; 0 when the flash is over.
int superviseFlash(cvUpdateContext& context, bool intermediate)
{
    cvCommandClient& client = *context.client;
    cvFlashSupervision supervision(context, intermediate);
    for (;;) {
        if (!client.isRunning(CMD_FLASH))
            return commandResult(&client, &context.out());
        if (waitForEvents(client, *context.clock))
            supervision.handleBatch(client.eventList());
        else
            supervision.handleSilence();
        if (supervision.done()) {
            client.stopEventPoll();
            return 0;
        }
    }
}
} // namespace

int flashImage(cvUpdateContext& context, const std::string& imagePath, bool intermediate)
{
    cvReporter& out = context.out();
    out.say("\n%s\n", cvText::CHECKING_STATUS);
    int status = uploadImage(context, imagePath, intermediate);
    if (status != 0)
        return status;
    context.flashInProgress = true;

    // The deployment manager follows the final image only.
    if (!intermediate)
        out.deploymentLine("fs");
    out.say("%s\n", cvText::STARTING_UPDATE);
    cvCommandClient& client = *context.client;
    if (!client.subscribe()) {
        out.report(STATUS_SUBSCRIBE_FAILED, "");
        return STATUS_OTHER_FAILURE;
    }
    resetStatistics(context.statistics, true);
    if (!client.startFlash(context.enclosure.fileToken, context.enhancedFlash))
        return reportClientError(&client, out);
    status = superviseFlash(context, intermediate);
    if (status != 0)
        return status;

    if (!intermediate)
        out.deploymentLine("ar");
    out.say("%s\n", cvText::REBOOTING);
    return 0;
}

// Before flashing: is a firmware update already running in the enclosure?
namespace {
constexpr int WATCH_POLL_MS = 500;

bool isFlashEvent(int code)
{
    return (code >= EVENT_FLASH_PENDING && code <= EVENT_STANDBY_FLASH_BOOTED) || code == EVENT_STANDBY_FLASH_FAILED;
}

bool holdsFlashEvent(const cvEventList& events)
{
    for (const cvEventRecord& event : events.records)
        if (isFlashEvent(event.eventCode))
            return true;
    return false;
}
} // namespace

bool checkFlashInProgress(cvUpdateContext& context, int seconds)
{
    cvCommandClient& client = *context.client;
    if (!client.subscribe())
        return false;
    bool seen = false;
    for (long elapsed = 0; elapsed <= seconds * 1000L; elapsed += WATCH_POLL_MS) {
        if (client.pollEvents() && holdsFlashEvent(client.eventList())) {
            seen = true;
            break;
        }
        context.clock->sleepMilliseconds(WATCH_POLL_MS);
    }
    client.stopEventPoll();
    client.unsubscribe();
    return seen;
}
