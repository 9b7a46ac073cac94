/*
 * Carries one image through upload, flash request, event supervision and the controllers' return
 * after the reboot. flashAndRecover calls flashImage, which uploads, subscribes to events, starts
 * the flash and polls until the supervision object is done or the request ends. Then the session
 * is reset, the reboot is waited out, the enclosure is discovered anew and the running versions
 * are compared with the flashed one. checkFlashInProgress stands apart: it listens for flash
 * events without starting anything. They work on one cvUpdateContext, which carries the client,
 * clock, enclosure record and event statistics from step to step.
 */
#include "update/Flash.h"

#include <string>

#include "base/Status.h"
#include "protocol/EventCodes.h"
#include "update/CommandResult.h"
#include "update/Discovery.h"
#include "update/SafeText.h"
#include "update/Texts.h"
#include "update/Upload.h"
#include "update/VersionPolicy.h"

namespace {
// Drawn when a complete event arrives, as the last progress event may have stopped short of it.
constexpr int COMPLETE = 100;
} // namespace

// standbyFlashing_ starts out true when a Standby is present, before any event says so: silence
// ahead of the first Standby event must not end the supervision.
cvFlashSupervision::cvFlashSupervision(cvUpdateContext& context, bool intermediate)
    : context_(context), intermediate_(intermediate), standbyFlashing_(context.enclosure.standbyPresent)
{
}

void cvFlashSupervision::handleBatch(const cvEventList& batch)
{
    for (const cvEventRecord& event : batch.records) {
        // An earlier event of the same batch may have ended the flash: with EVENT_FLASH_COMPLETE
        // followed by EVENT_CV_REBOOT, the second is dropped.
        if (done_)
            return;
        // The size passed is that of the whole batch, not of what is left: each event of a batch
        // of 5 reports a queue of 5.
        handleEvent(event, batch.count());
    }
}

void cvFlashSupervision::handleSilence()
{
    // While a Standby is being flashed done_ stays false, so superviseFlash goes back to polling
    // and the end of the flash request remains as a way out.
    if (!standbyFlashing_)
        done_ = true;
}

// Started and progress events both set standbyFlashing_, so a missed start event is made good by
// the next progress event. That flag decides what a later silence means.
void cvFlashSupervision::handleEvent(const cvEventRecord& event, int batchSize)
{
    switch (event.eventCode) {
    case EVENT_STANDBY_FLASH_STARTED:
        log(cvText::UPDATING_STANDBY);
        standbyFlashing_ = true;
        break;
    case EVENT_STANDBY_FLASH_PROGRESS:
        showProgress(cvText::STANDBY_LABEL, "sf", event.value, batchSize);
        standbyFlashing_ = true;
        break;
    case EVENT_STANDBY_FLASH_COMPLETE:
        standbyComplete(batchSize);
        break;
    // standbyFlashing_ is left alone here: a rebooting Standby may be quiet for long, and the flag
    // falls with its booted event or the first Active started or progress event.
    case EVENT_STANDBY_FLASH_BOOTING:
        deploymentLine("sr");
        log(cvText::REBOOTING_STANDBY);
        break;
    case EVENT_STANDBY_FLASH_BOOTED:
        standbyBooted(batchSize);
        break;
    case EVENT_FLASH_STARTED:
        log(cvText::UPDATING_ACTIVE);
        standbyFlashing_ = false;
        break;
    case EVENT_FLASH_PROGRESS:
        showProgress(cvText::ACTIVE_LABEL, "af", event.value, batchSize);
        standbyFlashing_ = false;
        break;
    case EVENT_FLASH_COMPLETE:
        activeComplete(batchSize);
        break;
    // A reboot ends the supervision even if no complete event came before it.
    case EVENT_CV_REBOOT:
        done_ = true;
        break;
    default: // heartbeats and events that say nothing about this flash
        break;
    }
}

// The deployment line goes out in every output mode, unlike the bar and the event count. For the
// Standby at 40 percent it reads "sf 40".
void cvFlashSupervision::showProgress(const char* label, const char* tag, int percent, int batchSize)
{
    if (console()) {
        context_.out().progress(label, percent, ProgressTrailer::queueSize(batchSize));
        noteEvent(context_, batchSize);
    }
    deploymentLine(std::string(tag) + " " + std::to_string(percent));
}

void cvFlashSupervision::standbyComplete(int batchSize)
{
    if (console()) {
        context_.out().progress(cvText::STANDBY_LABEL, COMPLETE, ProgressTrailer::queueSize(batchSize));
        context_.out().endProgress();
        // The phase is closed before noteEvent, so the complete event is counted as the first one
        // of the reboot phase.
        endStatisticsPhase();
        context_.out().show(std::string(cvText::REBOOTING_STANDBY) + "\n");
        noteEvent(context_, batchSize);
    }
    deploymentLine("sfc");
    log(cvText::STANDBY_COMPLETE);
}

// Closes two phases. With the complete event at second 100 and this one at 160, the first block
// covers the events counted up to now, and the second shows 1 event and 60 seconds: the Standby's
// reboot.
void cvFlashSupervision::standbyBooted(int batchSize)
{
    if (console()) {
        endStatisticsPhase();
        context_.out().show(std::string(cvText::STANDBY_REBOOTED) + "\n");
        noteEvent(context_, batchSize);
        endStatisticsPhase();
    }
    deploymentLine("sa");
    log(cvText::STANDBY_REBOOTED);
    standbyFlashing_ = false;
}

void cvFlashSupervision::activeComplete(int batchSize)
{
    if (console()) {
        context_.out().progress(cvText::ACTIVE_LABEL, COMPLETE, ProgressTrailer::queueSize(batchSize));
        context_.out().endProgress();
        context_.out().show(std::string(cvText::ACTIVE_COMPLETE) + "\n");
        // Counted before the phase is closed, so that the last block of statistics includes the
        // complete event itself.
        noteEvent(context_, batchSize);
        endStatisticsPhase();
    }
    deploymentLine("afc");
    log(cvText::ACTIVE_COMPLETE);
    done_ = true;
}

void cvFlashSupervision::endStatisticsPhase()
{
    printStatistics(context_.statistics, context_.out());
    // Passing false clears the counters now but keeps the time of the last event, so the next
    // interval still runs from that event across the phase border.
    resetStatistics(context_.statistics, false);
}

// Gates the counting of events as well as the drawing: in other modes the supervision does not
// advance the statistics.
bool cvFlashSupervision::console() const
{
    return context_.out().mode() == OutputMode::Interactive;
}

void cvFlashSupervision::deploymentLine(const std::string& tag) const
{
    if (!intermediate_)
        context_.out().deploymentLine(tag);
}

void cvFlashSupervision::log(const char* text) const
{
    // A log that cannot be written must not stop following the flash.
    (void)context_.out().logLine(text);
}

namespace {
constexpr int EVENT_POLL_MS = 50;
// Without events for this long the flash counts as over (outside a Standby phase).
constexpr int SILENCE_LIMIT_MS = 30000;

// True when a poll brought a batch; false after the silence limit.
bool waitForEvents(cvCommandClient& client, cvClock& clock)
{
    // Polls once before sleeping. The limit must be exceeded, so with 50 ms steps the poll at
    // 30000 ms is followed by one more, and silence is reported at 30050 ms. Each call starts
    // again from 0.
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
        // Checked before every wait: a request that ended by itself, failed or not, gives its own
        // result instead of waiting for events.
        if (!client.isRunning(CMD_FLASH))
            return commandResult(&client, &context.out());
        if (waitForEvents(client, *context.clock))
            supervision.handleBatch(client.eventList());
        else
            supervision.handleSilence();
        if (supervision.done()) {
            // The request may still count as running here; the events have shown the end, so its
            // result is not waited for.
            client.stopEventPoll();
            return 0;
        }
    }
}
} // namespace

int flashImage(cvUpdateContext& context, const cvUploadImage& image, bool intermediate)
{
    cvReporter& out = context.out();
    out.say("\n%s\n", cvText::CHECKING_STATUS);
    int status = uploadImage(context, image, intermediate);
    if (status != 0)
        return status;
    // Set once the image is uploaded and before the flash is requested, so it is also set when the
    // subscription or the request below fails.
    context.flashInProgress = true;

    // The deployment manager follows the final image only.
    if (!intermediate)
        out.deploymentLine("fs");
    out.say("%s\n", cvText::STARTING_UPDATE);
    cvCommandClient& client = *context.client;
    // Subscribed before startFlash, so that the first events of the flash are not missed.
    if (!client.subscribe()) {
        out.report(STATUS_SUBSCRIBE_FAILED, "");
        return STATUS_OTHER_FAILURE;
    }
    // The restart is deferred to the first event, which keeps the time until then out of the
    // statistics.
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

namespace {
// The controllers need this long to flash and restart before they can answer.
constexpr int REBOOT_WAIT_MS = 80000;
// Shorter than the normal command timeout, so that an attempt on a controller still restarting
// gives up sooner.
constexpr int REDISCOVERY_TIMEOUT_SECONDS = 60;
constexpr int COMMAND_TIMEOUT_SECONDS = 900;
} // namespace

namespace {
// Every controller that answered after the reboot must run the image just flashed: a flash that did not
// take, or a controller that fell back to its previous image, is no update. Compared as version codes.
int checkFlashedVersions(cvUpdateContext& context, int versionCode)
{
    const EnclosureRecord& enclosure = context.enclosure;
    std::string mismatches;
    // Bays count from 1 and index info directly.
    for (int bay = 1; bay <= 2; ++bay) {
        if (!enclosure.holdsController(bay))
            continue;
        const std::string& text = enclosure.info[bay].fwVersion;
        int running = 0;
        // A version text that cannot be parsed counts as a mismatch and is quoted in the message
        // in place of a formatted code.
        const bool readable = parseVersionCode(text, running) == 0;
        if (readable && compareVersions(running, versionCode) == 0)
            continue;
        // Both bays are checked before reporting, so two mismatches go out in one message,
        // separated by a space.
        mismatches += std::string(mismatches.empty() ? "" : " ") + "The CV in bay " + std::to_string(bay) +
                      " runs firmware " + (readable ? formatVersionCode(running) : terminalText(text)) +
                      " after the update, not " + formatVersionCode(versionCode) + ".";
    }
    if (mismatches.empty())
        return 0;
    context.out().report(STATUS_VERSION_NOT_TAKEN, mismatches);
    return STATUS_VERSION_NOT_TAKEN;
}
} // namespace

int flashAndRecover(cvUpdateContext& context, const cvUploadImage& image, int versionCode, bool intermediate)
{
    // Cleared before anything can fail, so that an early return does not leave the answer of a
    // previous image.
    context.rediscovered = false;
    const int status = flashImage(context, image, intermediate);
    if (status != 0)
        return status;

    cvCommandClient& client = *context.client;
    // Must be read before resetDiscovery, which clears standbyPresent: read afterwards it would be
    // false, and a Standby that stayed away would pass as BACK.
    const bool standbyBefore = context.enclosure.standbyPresent;
    // Counts the controllers flashed but not yet checked; it returns to 0 below whatever the
    // outcome.
    context.flashedUnverified = standbyBefore ? 2 : 1;
    client.reset(); // the flash ended the controller session
    context.clock->sleepCountingDown(
        REBOOT_WAIT_MS, [&context](int leftMs) { context.out().waitLine(waitText(cvText::REBOOT_WAIT, leftMs)); });
    client.setTimeout(REDISCOVERY_TIMEOUT_SECONDS);
    resetDiscovery(context);
    // Tries up to 40 times with 15 seconds between attempts. If a Standby was there before, an
    // Active that answers alone is not enough for BACK.
    const Rediscovery outcome = rediscoverControllers(context, standbyBefore);
    context.out().endWaitLine();
    context.rediscovered = outcome == Rediscovery::BACK;
    int result = 0;
    if (outcome == Rediscovery::BACK) {
        // Versions are compared after BACK alone, when the enclosure record holds the controllers
        // just found.
        result = checkFlashedVersions(context, versionCode);
    } else if (outcome == Rediscovery::UNVERIFIED) {
        // Reported like the same failure at the first discovery.
        result = commandResult(&client, &context.out());
    } else if (outcome != Rediscovery::BACK) {
        context.out().report(STATUS_NOT_BACK_AFTER_REBOOT, rediscoveryFailureText(outcome));
        result = STATUS_NOT_BACK_AFTER_REBOOT;
    }
    // Reached on every outcome of the rediscovery, so later commands do not inherit the short
    // timeout.
    client.setTimeout(COMMAND_TIMEOUT_SECONDS);
    context.flashedUnverified = 0;
    return result;
}

// Before flashing: is a firmware update already running in the enclosure?
namespace {
constexpr int WATCH_POLL_MS = 500;
constexpr long SECOND_MS = 1000;

bool isFlashEvent(int code)
{
    // Relies on the numeric order of the codes: every code between the two bounds counts, and the
    // Standby failure is tested separately.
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
    // A failed subscription gives false too: false means that no flash was seen, not that none is
    // running.
    if (!client.subscribe())
        return false;
    bool seen = false;
    const long watchMs = seconds * SECOND_MS;
    // Both ends are polled: 3 seconds give 7 polls, at 0, 500 and so on to 3000 ms, and 0 seconds
    // still give one.
    for (long elapsed = 0; elapsed <= watchMs; elapsed += WATCH_POLL_MS) {
        // True at every second poll, so the countdown changes once a second.
        if (elapsed % SECOND_MS == 0)
            context.out().waitLine(waitText(cvText::WATCH_WAIT, watchMs - elapsed));
        if (client.pollEvents() && holdsFlashEvent(client.eventList())) {
            seen = true;
            break;
        }
        context.clock->sleepMilliseconds(WATCH_POLL_MS);
    }
    // Reached with or without a flash seen, so neither the poll nor the subscription outlasts the
    // watch.
    context.out().endWaitLine();
    client.stopEventPoll();
    client.unsubscribe();
    return seen;
}
