/*
 * Decides, as a member of cvUpgrade, whether the target firmware may be flashed, working from the
 * object's own enclosure, settings and upgradePath. The rules run for each bay first, then marks
 * and force choose between refusing and going on, and the step notice, question and log lines come
 * last. It reads a plan it does not make, so upgradePath must be set and filled beforehand. A
 * return of 0 means proceed; another value is the status to end with.
 */
#include <cstdio>
#include <cstdlib>

#include "app/Status.h"
#include "app/Texts.h"
#include "app/Application.h"
#include "update/versionCode.h"
#include "update/versionPolicy.h"

namespace {

constexpr double VERSION_ABSENT_VALUE = 9999.9999;
// Compared with the version text read as a decimal number, so "1.10" falls below it and "3.50" is
// above.
constexpr double FIRST_ENHANCED_FIRMWARE = 1.2;
constexpr std::string::size_type TARGET_TEXT_LIMIT = 63;

// The "-version" option counts as absent when it reads as the placeholder number.
bool versionOptionGiven(const cvSettings& settings)
{
    return std::strtod(settings.version.c_str(), nullptr) != VERSION_ABSENT_VALUE;
}

// The version as the user should see it: as typed with "-version", else from the image.
std::string targetText(const cvSettings& settings, int targetVersionCode)
{
    if (versionOptionGiven(settings)) {
        return settings.version.substr(0, TARGET_TEXT_LIMIT);
    }
    const unsigned int bits = static_cast<unsigned int>(targetVersionCode);
    char text[32];
    // The width pads with a space, so code 0x305 becomes "3. 5".
    std::snprintf(text, sizeof text, "%d.%2x", static_cast<int>(bits >> 8), bits & 0xffU);
    return text;
}

// Chosen by comparing the texts, not the codes, as the user reads them.
std::string confirmationQuestion(const std::string& installed, const std::string& target)
{
    const int order = installed.compare(target);
    if (order == 0) {
        return "CV firmware is being upgraded again with version " + target + ".  Proceed to upgrade the CV firmware";
    }
    if (order < 0) {
        return "CV firmware is being upgraded to version " + target + ".  Proceed to upgrade the CV firmware";
    }
    return "CV firmware is being downgraded to version " + target + ". Proceed to downgrade the CV firmware";
}

} // namespace

int cvUpgrade::applyVersionPolicy()
{
    UpgradePath& path = *upgradePath;
    for (int bay = 1; bay <= 2; ++bay) {
        // A bay that is neither Active nor Standby is skipped, so its info is not checked.
        if (bay != enclosure.activeBay && bay != enclosure.standbyBay) {
            continue;
        }
        const ControllerInfoEntry& info = enclosure.info[bay];
        if (checkVersionRules(path, info.fwVersionCode, targetVersionCode) != 0) {
            reportStatus(path.message, path.status);
            return path.status;
        }
        if (std::strtod(info.fwVersion.c_str(), nullptr) >= FIRST_ENHANCED_FIRMWARE) {
            enhancedFlash = true;
        }
    }

    const int marks = versionMarks(enclosure, targetVersionCode);
    // Matches only when MARK_NEWER is the sole mark; with both marks set, neither refusal applies.
    if (!settings.force && marks == MARK_NEWER) {
        reportStatus("", STATUS_NEWER_INSTALLED);
        return STATUS_NEWER_INSTALLED;
    }
    if (settings.force && marks == MARK_NEWER) {
        out().show(std::string(cvText::DOWNGRADE_WARNING) + "\n");
    }
    if (!settings.force && marks == MARK_SAME) {
        reportStatus("", STATUS_SAME_VERSION);
        return STATUS_SAME_VERSION;
    }

    const std::string target = targetText(settings, targetVersionCode);
    const std::string notice = stepNotice(path, target);
    // Logged in every mode, and a log failure ends the update before the notice is shown or the
    // question asked.
    if (const int status = logUnstamped(notice); status != 0) {
        return status;
    }
    if (out().mode() == OutputMode::Interactive) {
        out().show(notice);
        const std::string& installed = enclosure.info[enclosure.activeBay].fwVersion;
        if (const int status = out().confirm(confirmationQuestion(installed, target)); status != 0) {
            return status;
        }
    }

    // Reached with one of these marks only under force, and after the question, so a nonzero
    // status from confirm leaves no such lines in the log.
    if (versionOptionGiven(settings) && settings.force && (marks == MARK_NEWER || marks == MARK_SAME)) {
        const char* running = marks == MARK_NEWER ? cvText::NEWER_VERSION_RUNNING : cvText::SAME_VERSION_RUNNING;
        if (const int status = logLine(running); status != 0) {
            return status;
        }
        if (const int status = logLine(cvText::REWRITE_FORCED); status != 0) {
            return status;
        }
    }
    return 0;
}
