/*
 * Decides whether a firmware change is allowed and describes its steps. Version codes are ordered
 * by compareVersions, which both the rule check and the marks use. A refusal travels in the
 * UpgradePath as message and status, with -1 as the return value.
 */
#include "update/versionPolicy.h"

#include <algorithm>

#include "app/Status.h"

#include "update/versionCode.h"

namespace {

constexpr int LAST_UNSUPPORTED = 0x22f;

int refuse(UpgradePath& path, const std::string& message)
{
    path.message = message;
    path.status = STATUS_OTHER_FAILURE;
    return -1;
}

} // namespace

int checkVersionRules(UpgradePath& path, int installed, int target)
{
    // The limit itself is refused and 0x230 is the first code accepted. The cast makes a negative
    // code very large, so it passes this test.
    if (static_cast<unsigned int>(target) <= LAST_UNSUPPORTED) {
        return refuse(path, "Firmware version " + formatVersionCode(target) + " is not supported by this CV.");
    }
    // Not a downgrade: every planned intermediate image must be there.
    if (compareVersions(installed, target) <= 0) {
        // stepCount may exceed the number of steps stored, so the loop bound is capped before
        // indexing.
        const int planned = std::min(path.stepCount, MAX_INTERMEDIATE_STEPS);
        for (int i = 0; i < planned; ++i) {
            if (!path.steps[i].present) {
                return refuse(path, "Firmware upgrade from version " + formatVersionCode(installed) + " to version " +
                                        formatVersionCode(target) + " is not allowed.");
            }
        }
    }
    // Clears what an earlier refusal may have left in the same path.
    path.message.clear();
    path.status = 0;
    return 0;
}

int compareVersions(int left, int right)
{
    // Compared as unsigned codes: a negative code counts as the highest.
    const unsigned int a = static_cast<unsigned int>(left);
    const unsigned int b = static_cast<unsigned int>(right);
    if (a < b) {
        return -1;
    }
    return a > b ? 1 : 0;
}

int versionMarks(const EnclosureRecord& enclosure, int target)
{
    int marks = 0;
    for (int bay = 1; bay <= 2; ++bay) {
        // A bay without a role may hold no current version code, so it is left out.
        if (bay != enclosure.activeBay && bay != enclosure.standbyBay) {
            continue;
        }
        // The target is the left operand: target 0x300 against installed 0x310 gives -1, so
        // MARK_NEWER means the bay's firmware is newer than the target.
        switch (compareVersions(target, enclosure.info[bay].fwVersionCode)) {
        case -1:
            marks |= MARK_NEWER;
            break;
        case 0:
            marks |= MARK_SAME;
            break;
        default:
            marks = 0;
            break;
        }
    }
    return marks;
}

std::string stepNotice(const UpgradePath& path, const std::string& targetText)
{
    // No notice is given for a direct upgrade or while an intermediate image is missing.
    if (path.stepCount <= 0 || path.missingCount != 0) {
        return "";
    }
    const int planned = std::min(path.stepCount, MAX_INTERMEDIATE_STEPS);
    std::string notice = "\nThe firmware upgrade process requires " + std::to_string(path.stepCount) +
                         " intermediate firmware version(s) to properly\n" + "upgrade the CV firmware to version " +
                         targetText + ".\n\n" + "The upgrade process will perform the following steps: \n\n";
    for (int i = 0; i < planned; ++i) {
        notice += "\t* Upgrade CV firmware to version " + formatVersionCode(path.steps[i].version) + "\n";
    }
    // The target is the last bullet, so two intermediate steps give three bullets.
    notice += "\t* Upgrade CV firmware to version " + targetText + "\n\n";
    notice += "The CV will reboot multiple times.\n\n";
    return notice;
}
