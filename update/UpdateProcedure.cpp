// The update procedure: from the discovered enclosure to every image flashed.
#include "update/UpdateProcedure.h"

#include <memory>
#include <string>

#include "app/Settings.h"
#include "app/Application.h"
#include "app/Status.h"
#include "update/FirmwareImage.h"
#include "update/IntermediateSteps.h"
#include "update/VersionCode.h"

namespace {
constexpr int FLASH_WATCH_SECONDS = 10;
constexpr const char* VERSION_MISMATCH = "Version value does not match firmware file version.";
} // namespace

int cvUpgrade::runUpdate()
{
    targetVersionCode = 0;
    if (settings.discoveryOnly) {
        writeDiscoveryReport();
        return STATUS_NOTHING_TO_DO;
    }
    if (!upgradePath)
        upgradePath = std::make_unique<UpgradePath>();
    UpgradePath& path = *upgradePath;
    const int installed = enclosure.info[enclosure.activeBay].fwVersionCode;

    if (readFirmwareImage(path, settings.firmwareFile) != 0) {
        reportStatus(path.message, path.status);
        return path.status;
    }
    if (settings.version != VERSION_ABSENT) {
        (void)parseVersionCode(settings.version, targetVersionCode);
        if (targetVersionCode != path.imageVersionCode) {
            reportStatus(VERSION_MISMATCH, STATUS_OTHER_FAILURE);
            return STATUS_OTHER_FAILURE;
        }
    } else {
        targetVersionCode = path.imageVersionCode;
    }

    findFirmwareDirectory();
    const bool stepsNeeded =
        locateArchives(path, firmwareDirectory) && planIntermediateSteps(path, installed, targetVersionCode);
    int status = showEnclosure();
    if (status == 0)
        status = applyVersionPolicy();
    if (status != 0)
        return status;
    if (checkFlashInProgress(FLASH_WATCH_SECONDS)) {
        reportStatus("", STATUS_FLASH_ALREADY_RUNNING);
        return STATUS_FLASH_ALREADY_RUNNING;
    }

    const int stepTotal = stepsNeeded ? path.stepCount + 1 : 0;
    for (int k = 1; stepsNeeded && k <= path.stepCount; ++k) {
        const IntermediateStep& step = path.steps[k - 1];
        say("\n%s\n", updateStepText(step.version, k, stepTotal));
        status = flashAndRecover(path.archivesDirectory + "/" + step.fileName, true);
        if (status != 0)
            return status;
    }
    say("\n%s\n", updateStepText(targetVersionCode, stepTotal, stepTotal));
    status = flashAndRecover(settings.firmwareFile, false);
    if (status == 0)
        flashInProgress = false;
    return status;
}

std::string updateStepText(int versionCode, int step, int stepTotal)
{
    std::string text = "Updating CV firmware to version " + formatVersionCode(versionCode) + " ...";
    if (stepTotal > 0)
        text += " Step " + std::to_string(step) + " of " + std::to_string(stepTotal);
    return text;
}
