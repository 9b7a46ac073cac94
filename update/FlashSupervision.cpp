/*
 * Turns controller events into console progress, deployment manager lines and log entries, and
 * decides when a flash is over. The caller feeds batches to handleBatch, or reports a timeout to
 * handleSilence, and asks done() after each. Two flags carry the state between calls:
 * standbyFlashing_ tells whether silence is to be tolerated, and done_ stops all further handling.
 * Event statistics live in the shared context and are counted for an interactive console alone.
 */
#include "update/FlashSupervision.h"

#include <string>

#include "protocol/EventCodes.h"
#include "update/Texts.h"

namespace {
constexpr int COMPLETE = 100;
} // namespace

// Without a Standby the flag starts false, and the first silence already ends the flash.
cvFlashSupervision::cvFlashSupervision(cvUpdateContext& context, bool intermediate)
    : context_(context), intermediate_(intermediate), standbyFlashing_(context.enclosure.standbyPresent)
{
}

void cvFlashSupervision::handleBatch(const cvEventList& batch)
{
    for (const cvEventRecord& event : batch.records) {
        // Tested before each event, since handleEvent may set done_ halfway through a batch.
        if (done_)
            return;
        handleEvent(event, batch.count());
    }
}

void cvFlashSupervision::handleSilence()
{
    // done_ is not touched during a Standby phase, so the caller may report silence repeatedly.
    if (!standbyFlashing_)
        done_ = true;
}

// The phase flag follows the events: Standby started or progress raises it, Standby booted and
// Active started or progress lower it. Standby complete and booting leave it raised, which covers
// the quiet reboot.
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
    case EVENT_CV_REBOOT:
        done_ = true;
        break;
    default: // heartbeats and events that say nothing about this flash
        break;
    }
}

void cvFlashSupervision::showProgress(const char* label, const char* tag, int percent, int batchSize)
{
    if (console()) {
        // The bar's trailer shows the batch size, the same number that noteEvent uses for the
        // maximum queue.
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
        // Printed before this event is counted, so it falls into the next block.
        printStatistics(context_.statistics, context_.out());
        resetStatistics(context_.statistics, false);
        context_.out().show(std::string(cvText::REBOOTING_STANDBY) + "\n");
        noteEvent(context_, batchSize);
    }
    deploymentLine("sfc");
    log(cvText::STANDBY_COMPLETE);
}

void cvFlashSupervision::standbyBooted(int batchSize)
{
    if (console()) {
        // This first block ends what was counted since Standby complete; the second, after
        // noteEvent, holds the booted event alone, whose interval is the reboot time.
        printStatistics(context_.statistics, context_.out());
        resetStatistics(context_.statistics, false);
        context_.out().show(std::string(cvText::STANDBY_REBOOTED) + "\n");
        noteEvent(context_, batchSize);
        printStatistics(context_.statistics, context_.out());
        resetStatistics(context_.statistics, false);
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
        // Must precede printStatistics, or the final event would be missing from the last block.
        noteEvent(context_, batchSize);
        printStatistics(context_.statistics, context_.out());
        resetStatistics(context_.statistics, false);
    }
    deploymentLine("afc");
    log(cvText::ACTIVE_COMPLETE);
    done_ = true;
}

bool cvFlashSupervision::console() const
{
    return context_.out().mode() == OutputMode::Interactive;
}

void cvFlashSupervision::deploymentLine(const std::string& tag) const
{
    // An intermediate image still gets its console output and log entries; just these lines are
    // held back.
    if (!intermediate_)
        context_.out().deploymentLine(tag);
}

void cvFlashSupervision::log(const char* text) const
{
    // A log that cannot be written must not stop following the flash.
    (void)context_.out().logLine(text);
}
