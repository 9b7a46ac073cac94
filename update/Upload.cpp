#include "update/Upload.h"

#include <string>

#include "app/Texts.h"
#include "app/Application.h"
#include "update/Progress.h"

namespace {
constexpr int UPLOAD_POLL_MS = 10;
constexpr int FIRMWARE_IMAGE = 0;
// A few seconds without progress are ordinary; beyond them the bar says so rather than freeze silently.
constexpr int STALL_NOTICE_SECONDS = 5;
constexpr int STALL_LOG_SECONDS = 60;
} // namespace

void cvUploadProgressView::show(const cvUploadProgress& progress)
{
    const int kilobytesPerSecond = progress.bytesPerSecond >> 10;
    cvReporter& out = app_.out();
    if (progress.stalledSeconds >= STALL_LOG_SECONDS && !stallLogged_) {
        (void)out.logLine(cvText::UPLOAD_STALLED);
        stallLogged_ = true;
    }
    if (out.mode() == OutputMode::Deployment) {
        if (progress.percentage > last_ && !intermediate_)
            out.deploymentLine("ft " + std::to_string(progress.percentage) + " " + std::to_string(kilobytesPerSecond));
        last_ = progress.percentage;
    } else {
        const int stall = progress.stalledSeconds >= STALL_NOTICE_SECONDS ? progress.stalledSeconds : 0;
        if (progress.percentage / PROGRESS_DIVISOR > last_ || stall != stallShown_)
            out.progress(cvText::UPLOAD_LABEL, progress.percentage,
                         stall > 0 ? ProgressTrailer::stalled(stall) : ProgressTrailer::rate(kilobytesPerSecond));
        last_ = progress.percentage / PROGRESS_DIVISOR;
        stallShown_ = stall;
    }
}

int uploadImage(cvUpgrade& app, const std::string& imagePath, bool intermediate)
{
    cvCommandClient& client = *app.client;
    if (!client.startUpload(imagePath, FIRMWARE_IMAGE, app.enclosure.fileToken))
        return app.reportClientError();
    (void)app.out().logLine(cvText::UPLOADING);

    cvUploadProgressView view(app, intermediate);
    while (client.isRunning(CMD_UPLOAD_FILE)) {
        app.clock->sleepMilliseconds(UPLOAD_POLL_MS);
        cvUploadProgress progress;
        if (client.uploadProgress(progress))
            view.show(progress);
    }
    app.out().endProgress();
    const int status = app.checkCommandResult(true);
    if (status != 0)
        return status;
    (void)app.out().logLine(cvText::FINISHED_UPLOADING);
    return 0;
}
