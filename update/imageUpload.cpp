#include "update/imageUpload.h"

#include <string>

#include "app/cvTexts.h"
#include "app/cvUpgrade.h"
#include "commands/cvSleep.h"
#include "update/deploymentLine.h"
#include "update/progressDisplay.h"

namespace {
constexpr int UPLOAD_POLL_MS = 10;
constexpr int FIRMWARE_IMAGE = 0;
constexpr int BAR_DIVISOR = 4;

// Shows each new upload figure once: a rising percentage for the deployment
// manager, a new bar position on the console.
class UploadProgressView {
public:
    UploadProgressView(cvUpgrade& app, bool intermediate) : app_(app), intermediate_(intermediate) {}

    void show(const cvUploadProgress& progress) {
        const int kilobytesPerSecond = progress.bytesPerSecond >> 10;
        if (app_.settings.deploymentMode) {
            if (progress.percentage > last_ && !intermediate_)
                printDeploymentLine("ft " + std::to_string(progress.percentage) + " " +
                                    std::to_string(kilobytesPerSecond));
            last_ = progress.percentage;
        } else if (!app_.settings.silent) {
            if (progress.percentage / BAR_DIVISOR > last_)
                app_.drawProgress(cvText::UPLOAD_LABEL, progress.percentage, BAR_DIVISOR, PROGRESS_RATE,
                                  kilobytesPerSecond);
            last_ = progress.percentage / BAR_DIVISOR;
        }
    }

private:
    cvUpgrade& app_;
    bool intermediate_;
    int last_ = 0;
};
}  // namespace

int uploadImage(cvUpgrade& app, const std::string& imagePath, bool intermediate) {
    cvCommandClient& client = *app.client;
    if (!client.startUpload(imagePath, FIRMWARE_IMAGE, app.enclosure.fileToken)) return app.reportClientError();
    (void)app.writeLog(cvText::UPLOADING, LOG_PLAIN, false);

    UploadProgressView view(app, intermediate);
    while (client.isRunning(CMD_UPLOAD_FILE)) {
        sleepMilliseconds(UPLOAD_POLL_MS);
        cvUploadProgress progress;
        if (client.uploadProgress(progress)) view.show(progress);
    }
    app.endProgressLine();
    const int status = app.checkCommandResult(true);
    if (status != 0) return status;
    (void)app.writeLog(cvText::FINISHED_UPLOADING, LOG_PLAIN, false);
    return 0;
}
