// Before flashing: is a firmware update already running in the enclosure?
#include "app/Application.h"
#include "protocol/EventCodes.h"

namespace {
constexpr int WATCH_POLL_MS = 500;

bool isFlashEvent(int code)
{
    // The range test relies on the event codes from pending to standby booted being consecutive;
    // the standby failure code is tested separately.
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
    // Counts only the pauses, not the time spent polling. With seconds = 1 it polls at 0, 500 and
    // 1000 ms, so even 0 seconds gives one poll.
    for (long elapsed = 0; elapsed <= seconds * 1000L; elapsed += WATCH_POLL_MS) {
        if (client->pollEvents() && holdsFlashEvent(client->eventList())) {
            seen = true;
            break;
        }
        clock->sleepMilliseconds(WATCH_POLL_MS);
    }
    // Both ways out of the loop pass here, so polling stops before the subscription is dropped.
    client->stopEventPoll();
    client->unsubscribe();
    return seen;
}
