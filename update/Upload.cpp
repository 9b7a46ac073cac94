#include "update/Upload.h"

#include <string>

#include "app/Texts.h"
#include "app/Application.h"
#include "update/Progress.h"

namespace {
constexpr int UPLOAD_POLL_MS = 10;
constexpr int FIRMWARE_IMAGE = 0;
} // namespace

void cvUploadProgressView::show(const cvUploadProgress& progress)
{
    const int kilobytesPerSecond = progress.bytesPerSecond >> 10;
    cvReporter& out = app_.out();
    if (out.mode() == OutputMode::Deployment) {
        if (progress.percentage > last_ && !intermediate_)
            out.deploymentLine("ft " + std::to_string(progress.percentage) + " " + std::to_string(kilobytesPerSecond));
        last_ = progress.percentage;
    } else {
        if (progress.percentage / PROGRESS_DIVISOR > last_)
            out.progress(cvText::UPLOAD_LABEL, progress.percentage, ProgressTrailer::rate(kilobytesPerSecond));
        last_ = progress.percentage / PROGRESS_DIVISOR;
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
