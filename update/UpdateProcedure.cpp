// The update procedure: from the discovered enclosure to every image flashed.
#include "update/UpdateProcedure.h"

#include <memory>
#include <string>

#include "base/Status.h"
#include "update/FirmwareImage.h"
#include "update/Flash.h"
#include "update/Reports.h"
#include "update/VersionPolicy.h"

namespace {
// How long checkFlashInProgress is told to watch for another update before the first image is
// sent.
constexpr int FLASH_WATCH_SECONDS = 10;
constexpr const char* VERSION_MISMATCH = "Version value does not match firmware file version.";
} // namespace

// Leaves the image, the target version and the step plan in the context, where runUpdate picks
// them up. Failures found here are reported before returning. stepsNeeded is not written on the
// early returns, so the caller must initialise it.
int planUpdate(cvUpdateContext& context, bool& stepsNeeded)
{
    const cvSettings& settings = context.settings;
    EnclosureRecord& enclosure = context.enclosure;
    cvReporter& out = context.out();
    int& targetVersionCode = context.targetVersionCode;
    if (!context.upgradePath)
        context.upgradePath = std::make_unique<UpgradePath>();
    UpgradePath& path = *context.upgradePath;
    // Intermediate steps are planned from the Active's version alone; the Standby's plays no part
    // in this call.
    const int installed = enclosure.info[enclosure.activeBay].fwVersionCode;

    if (readFirmwareImage(path, settings.firmwareFile) != 0) {
        out.report(path.status, path.message);
        return path.status;
    }
    // A version given by the user does not select an image, it only has to agree with the file:
    // 4.30 given with a 4.40 file ends the run. Without one, the file's version is the target.
    if (settings.version != VERSION_ABSENT) {
        (void)parseVersionCode(settings.version, targetVersionCode);
        if (targetVersionCode != path.imageVersionCode) {
            out.report(STATUS_OTHER_FAILURE, VERSION_MISMATCH);
            return STATUS_OTHER_FAILURE;
        }
    } else {
        targetVersionCode = path.imageVersionCode;
    }

    // Has to run before the archives are located, because that call reads the directory from the
    // context.
    findFirmwareDirectory(context);
    // Steps are planned only when the archives were located. If either call yields false, the
    // target image is flashed directly.
    stepsNeeded =
        locateArchives(path, context.firmwareDirectory) && planIntermediateSteps(path, installed, targetVersionCode);
    // A session on the wrong controller ends here, before the version policy is applied.
    const int status = showEnclosure(context);
    return status != 0 ? status : applyVersionPolicy(context);
}

int runUpdate(cvUpdateContext& context)
{
    const cvSettings& settings = context.settings;
    cvReporter& out = context.out();
    context.targetVersionCode = 0;
    if (settings.discoveryOnly) {
        // A discovery whose report could not be written is no finished discovery.
        const int written = writeDiscoveryReport(context);
        // A finished discovery returns STATUS_NOTHING_TO_DO rather than 0, since 0 from this
        // function means that the target image was flashed.
        return written != 0 ? written : STATUS_NOTHING_TO_DO;
    }
    bool stepsNeeded = false;
    int status = planUpdate(context, stepsNeeded);
    if (status != 0)
        return status;
    const UpgradePath& path = *context.upgradePath;
    // A check run ends here, before anything could change the enclosure.
    if (settings.checkOnly) {
        out.say("\n%s\n", wouldUpdateText(context.enclosure, path, stepsNeeded, context.targetVersionCode));
        return STATUS_CHECK_WOULD_UPDATE;
    }
    // Comes after the plan and the check run, so the watch is spent only when a flash would really
    // follow.
    if (checkFlashInProgress(context, FLASH_WATCH_SECONDS)) {
        out.report(STATUS_FLASH_ALREADY_RUNNING, "");
        return STATUS_FLASH_ALREADY_RUNNING;
    }

    // The target image counts as a step: two intermediate images make a total of 3. Zero means a
    // direct update, and updateStepText then leaves the count out.
    const int stepTotal = stepsNeeded ? path.stepCount + 1 : 0;
    for (int k = 1; stepsNeeded && k <= path.stepCount; ++k) {
        const IntermediateStep& step = path.steps[k - 1];
        out.say("\n%s\n", updateStepText(step.version, k, stepTotal));
        // Read as the target image was: held open and checked, so that exactly these bytes are sent.
        UpgradePath stepImage;
        // A fresh object for each step leaves the target image in the context's path untouched for
        // the last flash.
        if (readFirmwareImage(stepImage, path.archivesDirectory + "/" + step.fileName) != 0) {
            out.report(stepImage.status, stepImage.message);
            return stepImage.status;
        }
        // Returns only after the controllers were found again, so the next image meets the version
        // just flashed. A failure ends the run, and the later images are not sent.
        status = flashAndRecover(context, stepImage.image, step.version, true);
        if (status != 0)
            return status;
    }
    // The target is the last step, so the total serves as its number too, as in "Step 3 of 3".
    out.say("\n%s\n", updateStepText(context.targetVersionCode, stepTotal, stepTotal));
    status = flashAndRecover(context, path.image, context.targetVersionCode, false);
    // Intermediate steps leave the flag alone in this loop, because another image still follows
    // them.
    if (status == 0)
        context.flashInProgress = false;
    return status;
}

std::string updateStepText(int versionCode, int step, int stepTotal)
{
    std::string text = "Updating CV firmware to version " + formatVersionCode(versionCode) + " ...";
    if (stepTotal > 0)
        text += " Step " + std::to_string(step) + " of " + std::to_string(stepTotal);
    return text;
}

// With both bays at 4.10 and two intermediate steps this gives "Would update bay 1 (Active) from
// 4.10 to 4.40 and bay 2 (Standby) from 4.10 to 4.40 in 3 steps: 4.20, 4.30 and 4.40".
std::string wouldUpdateText(const EnclosureRecord& enclosure, const UpgradePath& path, bool stepsNeeded,
                            int targetVersionCode)
{
    const std::string target = formatVersionCode(targetVersionCode);
    std::string text = "Would update";
    const char* joint = " bay ";
    for (int bay = 1; bay <= 2; ++bay) {
        if (!enclosure.holdsController(bay))
            continue;
        // Any held bay that is not the Active's is called Standby.
        text += joint + std::to_string(bay) + (bay == enclosure.activeBay ? " (Active)" : " (Standby)") + " from " +
                formatVersionCode(enclosure.info[bay].fwVersionCode) + " to " + target;
        joint = " and bay ";
    }
    if (!stepsNeeded)
        return text;
    // The images in the order the update flashes them, the target last.
    text += " in " + std::to_string(path.stepCount + 1) + " steps: ";
    // The last intermediate version is followed by " and " because the target is appended after
    // the loop; a single step reads "4.20 and 4.40".
    for (int k = 0; k < path.stepCount; ++k)
        text += formatVersionCode(path.steps[k].version) + (k + 1 < path.stepCount ? ", " : " and ");
    return text + target;
}
