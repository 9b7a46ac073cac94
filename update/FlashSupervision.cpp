#include "update/FlashSupervision.h"

#include <string>

#include "app/Texts.h"
#include "app/Application.h"
#include "protocol/EventCodes.h"

namespace {
constexpr int COMPLETE = 100;
} // namespace

cvFlashSupervision::cvFlashSupervision(cvUpgrade& app, bool intermediate)
    : app_(app), intermediate_(intermediate), standbyFlashing_(app.enclosure.standbyPresent)
{
}

void cvFlashSupervision::handleBatch(const cvEventList& batch)
{
    for (const cvEventRecord& event : batch.records) {
        if (done_)
            return;
        handleEvent(event, batch.count());
    }
}

void cvFlashSupervision::handleSilence()
{
    if (!standbyFlashing_)
        done_ = true;
}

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
        app_.out().progress(label, percent, ProgressTrailer::queueSize(batchSize));
        app_.noteEvent(batchSize);
    }
    deploymentLine(std::string(tag) + " " + std::to_string(percent));
}

void cvFlashSupervision::standbyComplete(int batchSize)
{
    if (console()) {
        app_.out().progress(cvText::STANDBY_LABEL, COMPLETE, ProgressTrailer::queueSize(batchSize));
        app_.out().endProgress();
        app_.printStatistics();
        app_.resetStatistics(false);
        app_.out().show(std::string(cvText::REBOOTING_STANDBY) + "\n");
        app_.noteEvent(batchSize);
    }
    deploymentLine("sfc");
    log(cvText::STANDBY_COMPLETE);
}

void cvFlashSupervision::standbyBooted(int batchSize)
{
    if (console()) {
        app_.printStatistics();
        app_.resetStatistics(false);
        app_.out().show(std::string(cvText::STANDBY_REBOOTED) + "\n");
        app_.noteEvent(batchSize);
        app_.printStatistics();
        app_.resetStatistics(false);
    }
    deploymentLine("sa");
    log(cvText::STANDBY_REBOOTED);
    standbyFlashing_ = false;
}

void cvFlashSupervision::activeComplete(int batchSize)
{
    if (console()) {
        app_.out().progress(cvText::ACTIVE_LABEL, COMPLETE, ProgressTrailer::queueSize(batchSize));
        app_.out().endProgress();
        app_.out().show(std::string(cvText::ACTIVE_COMPLETE) + "\n");
        app_.noteEvent(batchSize);
        app_.printStatistics();
        app_.resetStatistics(false);
    }
    deploymentLine("afc");
    log(cvText::ACTIVE_COMPLETE);
    done_ = true;
}

bool cvFlashSupervision::console() const
{
    return app_.out().mode() == OutputMode::Interactive;
}

void cvFlashSupervision::deploymentLine(const std::string& tag) const
{
    if (!intermediate_)
        app_.out().deploymentLine(tag);
}

void cvFlashSupervision::log(const char* text) const
{
    // A log that cannot be written must not stop following the flash.
    (void)app_.out().logLine(text);
}
