// One image: upload, flash request and the supervision of the controller's
// events until the Active controller has finished or begins to reboot.
#include <string>

#include "app/Texts.h"
#include "app/Application.h"
#include "app/Status.h"
#include "update/FlashSupervision.h"
#include "update/Upload.h"
#include "protocol/EventCodes.h"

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
int superviseFlash(cvUpgrade& app, bool intermediate)
{
    cvCommandClient& client = *app.client;
    cvFlashSupervision supervision(app, intermediate);
    for (;;) {
        if (!client.isRunning(CMD_FLASH))
            return app.checkCommandResult(true);
        if (waitForEvents(client, *app.clock))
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

int cvUpgrade::flashImage(const std::string& imagePath, bool intermediate)
{
    say("\n%s\n", cvText::CHECKING_STATUS);
    int status = uploadImage(*this, imagePath, intermediate);
    if (status != 0)
        return status;
    flashInProgress = true;

    // The deployment manager follows the final image only.
    if (!intermediate)
        out().deploymentLine("fs");
    say("%s\n", cvText::STARTING_UPDATE);
    if (!client->subscribe()) {
        reportStatus("", STATUS_SUBSCRIBE_FAILED);
        return STATUS_OTHER_FAILURE;
    }
    resetStatistics(true);
    if (!client->startFlash(enclosure.fileToken, enhancedFlash))
        return reportClientError();
    status = superviseFlash(*this, intermediate);
    if (status != 0)
        return status;

    if (!intermediate)
        out().deploymentLine("ar");
    say("%s\n", cvText::REBOOTING);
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

bool cvUpgrade::checkFlashInProgress(int seconds)
{
    if (!client->subscribe())
        return false;
    bool seen = false;
    for (long elapsed = 0; elapsed <= seconds * 1000L; elapsed += WATCH_POLL_MS) {
        if (client->pollEvents() && holdsFlashEvent(client->eventList())) {
            seen = true;
            break;
        }
        clock->sleepMilliseconds(WATCH_POLL_MS);
    }
    client->stopEventPoll();
    client->unsubscribe();
    return seen;
}
