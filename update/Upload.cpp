/*
 * Sends one firmware image through the session's command client and shows how far it has got.
 * uploadImage starts the upload, polls until the client no longer reports it as running, closes
 * the progress display and only then asks commandResult for the outcome. cvUploadProgressView gets
 * each figure and remembers what it last showed, so each upload needs a view of its own.
 */
#include "update/Upload.h"

#include <algorithm>
#include <string>

#include "update/CommandResult.h"
#include "update/Progress.h"
#include "update/Texts.h"

namespace {
constexpr int UPLOAD_POLL_MS = 10;
constexpr int FIRMWARE_IMAGE = 0;
// A few seconds without progress are ordinary; beyond them the bar says so rather than freeze silently.
constexpr int STALL_NOTICE_SECONDS = 5;
constexpr int STALL_LOG_SECONDS = 60;
} // namespace

void cvUploadProgressView::show(const cvUploadProgress& progress)
{
    // -1 while the rate is not known yet: no rate on the bar, 0 for the deployment manager.
    const int kilobytesPerSecond = progress.bytesPerSecond >> 10;
    // stallLogged_ is not reset once set, so an upload logs at most one stall line even if it
    // stalls again.
    if (progress.stalledSeconds >= STALL_LOG_SECONDS && !stallLogged_) {
        (void)out_.logLine(cvText::UPLOAD_STALLED);
        stallLogged_ = true;
    }
    if (out_.mode() == OutputMode::Deployment) {
        if (progress.percentage > last_ && !intermediate_)
            out_.deploymentLine("ft " + std::to_string(progress.percentage) + " " +
                                std::to_string(std::max(kilobytesPerSecond, 0)));
        last_ = progress.percentage;
    } else {
        // Stalls under 5 seconds count as 0: at 4 seconds the bar still shows the rate, at 5 the
        // stall, redrawn whenever the seconds change.
        const int stall = progress.stalledSeconds >= STALL_NOTICE_SECONDS ? progress.stalledSeconds : 0;
        if (progress.percentage / PROGRESS_DIVISOR > last_ || stall != stallShown_)
            out_.progress(cvText::UPLOAD_LABEL, progress.percentage,
                          stall > 0 ? ProgressTrailer::stalled(stall) : ProgressTrailer::rate(kilobytesPerSecond));
        // Counted in bar positions here but in percent above, so the output mode must stay the
        // same during an upload.
        last_ = progress.percentage / PROGRESS_DIVISOR;
        stallShown_ = stall;
    }
}

int uploadImage(cvUpdateContext& context, const cvUploadImage& image, bool intermediate)
{
    cvCommandClient& client = *context.client;
    cvReporter& out = context.out();
    if (!client.startUpload(image, FIRMWARE_IMAGE, context.enclosure.fileToken))
        return reportClientError(&client, out);
    (void)out.logLine(cvText::UPLOADING);

    cvUploadProgressView view(out, intermediate);
    while (client.isRunning(CMD_UPLOAD_FILE)) {
        context.clock->sleepMilliseconds(UPLOAD_POLL_MS);
        cvUploadProgress progress;
        if (client.uploadProgress(progress))
            view.show(progress);
    }
    // Ends the bar after a failed upload too, before commandResult can report an error.
    out.endProgress();
    const int status = commandResult(&client, &out);
    if (status != 0)
        return status;
    (void)out.logLine(cvText::FINISHED_UPLOADING);
    return 0;
}
