/*
 * Uploads one image and shows its progress until the command stops running. uploadImage starts the
 * command, then polls the client and hands each progress record to the view, which prints either
 * deployment lines or the console bar. The final result is checked only after the loop, and a
 * nonzero status goes back to the caller.
 */
#include "update/imageUpload.h"

#include <string>

#include "app/Texts.h"
#include "app/Application.h"
#include "commands/Sleep.h"
#include "update/deploymentLine.h"
#include "update/progressDisplay.h"

namespace {
constexpr int UPLOAD_POLL_MS = 10;
constexpr int FIRMWARE_IMAGE = 0;
} // namespace

void cvUploadProgressView::show(const cvUploadProgress& progress)
{
    const int kilobytesPerSecond = progress.bytesPerSecond >> 10;
    if (app_.settings.deploymentMode) {
        // In this mode last_ holds a percentage, so a line appears only when the percentage rises;
        // intermediate images print none.
        if (progress.percentage > last_ && !intermediate_)
            printDeploymentLine("ft " + std::to_string(progress.percentage) + " " + std::to_string(kilobytesPerSecond));
        last_ = progress.percentage;
    } else if (!app_.settings.silent) {
        // Here last_ holds bar positions instead: going from 7 to 8 percent moves 7 / 4 = 1 to 8 /
        // 4 = 2 and redraws, while 8 to 11 does not.
        if (progress.percentage / PROGRESS_DIVISOR > last_)
            app_.drawProgress(cvText::UPLOAD_LABEL, progress.percentage, PROGRESS_DIVISOR, PROGRESS_RATE,
                              kilobytesPerSecond);
        last_ = progress.percentage / PROGRESS_DIVISOR;
    }
}

int uploadImage(cvUpgrade& app, const std::string& imagePath, bool intermediate)
{
    cvCommandClient& client = *app.client;
    if (!client.startUpload(imagePath, FIRMWARE_IMAGE, app.enclosure.fileToken))
        return app.reportClientError();
    (void)app.logLine(cvText::UPLOADING);

    cvUploadProgressView view(app, intermediate);
    while (client.isRunning(CMD_UPLOAD_FILE)) {
        sleepMilliseconds(UPLOAD_POLL_MS);
        cvUploadProgress progress;
        if (client.uploadProgress(progress))
            view.show(progress);
    }
    // Closes the progress line before the check below can report an error.
    app.endProgressLine();
    const int status = app.checkCommandResult(true);
    if (status != 0)
        return status;
    (void)app.logLine(cvText::FINISHED_UPLOADING);
    return 0;
}
