// One image: upload, flash request and the supervision of the controller's
// events until the Active controller has finished or begins to reboot, then
// the wait until the rebooted controllers answer again; and the watch for a
// flash that is already running before an update begins.
#pragma once

#include <string>

#include "commands/CommandClient.h"
#include "update/UpdateContext.h"

// What one flash's controller events mean to the console, the deployment
// manager and the log. Holds no connection: flashImage feeds it the batches
// it polls, so the handling can be driven with prepared batches.
class cvFlashSupervision {
public:
    // intermediate: an intermediate image, for which the deployment manager
    // sees no progress lines.
    cvFlashSupervision(cvUpdateContext& context, bool intermediate);

    // Handles the events in order; those after the end of the flash are left alone.
    void handleBatch(const cvEventList& batch);
    // The wait for events ran out: the flash is over unless a Standby is being flashed.
    void handleSilence();

    bool done() const { return done_; }
    bool standbyFlashing() const { return standbyFlashing_; }

private:
    void handleEvent(const cvEventRecord& event, int batchSize);
    void showProgress(const char* label, const char* tag, int percent, int batchSize);
    void standbyComplete(int batchSize);
    void standbyBooted(int batchSize);
    void activeComplete(int batchSize);
    // Shows the statistics of the phase that ends ("-debug" only) and clears them for the next.
    void endStatisticsPhase();
    bool console() const;
    void deploymentLine(const std::string& tag) const;
    void log(const char* text) const;

    cvUpdateContext& context_;
    bool intermediate_;
    bool standbyFlashing_;
    bool done_ = false;
};

// 0 once the controllers begin to reboot into the image, or the status already
// reported. An intermediate image gives the deployment manager no lines.
int flashImage(cvUpdateContext& context, const cvUploadImage& image, bool intermediate);

// Flashes the image, waits for the reboot, finds the controllers again and
// checks that every one that answers runs versionCode, the image's version;
// 0, or the status already reported (STATUS_VERSION_NOT_TAKEN for a controller
// back at another version).
int flashAndRecover(cvUpdateContext& context, const cvUploadImage& image, int versionCode, bool intermediate);

// True when the enclosure's events show a flash within the given seconds.
bool checkFlashInProgress(cvUpdateContext& context, int seconds);
