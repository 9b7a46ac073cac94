/*
 * Converts firmware versions between text and code, plans the intermediate images of an upgrade
 * and decides whether the target may replace what is installed. The steps depend on their order:
 * locateArchives marks the table rows whose image exists, planIntermediateSteps copies the rows
 * that apply into the UpgradePath, and checkVersionRules and stepNotice then read that plan.
 * applyVersionPolicy runs the checks for both bays, handles force and asks the user, but plans
 * nothing itself, so the path must be filled before it is called.
 */
#include "update/VersionPolicy.h"

#include <dirent.h>
#include <strings.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Status.h"
#include "update/Discovery.h"
#include "update/SafeText.h"
#include "update/Texts.h"
#include "update/UpdateContext.h"

namespace {

// "M.mm", the minor as two hexadecimal digits: zero-padded, or space-padded
// in the target version shown to the user.
std::string versionText(int code, bool zeroPadded)
{
    // Unsigned, so the shift brings in no sign bits. Code 0x305 gives "3.05" zero-padded and "3.
    // 5" space-padded.
    const unsigned int bits = static_cast<unsigned int>(code);
    char text[32];
    std::snprintf(text, sizeof text, zeroPadded ? "%d.%2.2x" : "%d.%2x", static_cast<int>(bits >> 8), bits & 0xffU);
    return text;
}

} // namespace

// The major number is read as decimal and the minor as at most two hexadecimal digits: "3.50"
// gives 3 * 256 + 0x50 = 848. Text after the second digit is ignored.
int parseVersionCode(const std::string& text, int& code)
{
    // "3.5" is too short, while "10.5" passes and gives the code of 10.05.
    if (text.size() < 4) {
        return -1;
    }
    // The widths keep the scan and the product inside long long; a code that
    // does not fit an int is not a version either.
    long long major = 0;
    unsigned int minor = 0;
    if (std::sscanf(text.c_str(), "%15lld.%2x", &major, &minor) != 2) {
        return -1;
    }
    const long long value = major * 256 + minor;
    if (value < INT_MIN || value > INT_MAX) {
        return -1;
    }
    code = static_cast<int>(value);
    return 0;
}

std::string formatVersionCode(int code)
{
    return versionText(code, true);
}

// No version of this firmware needs an intermediate step: only the end row.
IntermediateTable INTERMEDIATE_VERSIONS = {
    {INTERMEDIATE_END, "", false},
};

namespace {

bool isEndRow(const IntermediateVersion& row)
{
    return row.version == INTERMEDIATE_END;
}

bool tableIsEmpty(const IntermediateTable& table)
{
    return table.empty() || isEndRow(table.front());
}

// Owns the directory stream and closes it on every return path. Copying is deleted because two
// owners would close the same stream twice.
class DirectoryHandle {
public:
    explicit DirectoryHandle(const std::string& path) : dir_(::opendir(path.c_str())) {}
    ~DirectoryHandle()
    {
        if (dir_ != nullptr) {
            ::closedir(dir_);
        }
    }
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

// True when an entry of the directory begins with prefix, ignoring letter case.
bool holdsFileStartingWith(const std::string& directory, const std::string& prefix)
{
    DirectoryHandle dir(directory);
    // A directory that cannot be opened counts as holding no image, not as an error.
    if (dir.get() == nullptr) {
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        if (::strncasecmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string archivesPath(const std::string& directory)
{
    if (directory.size() > 1 && directory.back() == '/') {
        return directory + "archives";
    }
    return directory + "/archives";
}

// Looks up each row before the end row and marks it in the caller's table, so it must run before
// planIntermediateSteps copies the marks. A mark is set here but not cleared, and
// archivesDirectory keeps its old value when no row is present.
bool locateArchives(UpgradePath& path, const std::string& directory, IntermediateTable& table)
{
    const std::string archives = archivesPath(directory);
    if (tableIsEmpty(table)) {
        return false;
    }
    bool anyPresent = false;
    for (IntermediateVersion& row : table) {
        if (isEndRow(row)) {
            break;
        }
        if (holdsFileStartingWith(archives, row.fileName)) {
            row.present = true;
        }
        anyPresent = anyPresent || row.present;
    }
    if (anyPresent) {
        path.archivesDirectory = archives;
    }
    return anyPresent;
}

// Keeps the order of the table and stops at MAX_INTERMEDIATE_STEPS. With rows 3.00 and 3.10, going
// from 3.00 to 3.60 picks only 3.10, because the installed version itself is left out.
bool planIntermediateSteps(UpgradePath& path, int installed, int target, const IntermediateTable& table)
{
    path.missingCount = 0;
    const unsigned int from = static_cast<unsigned int>(installed);
    const unsigned int to = static_cast<unsigned int>(target);
    int chosen = 0;
    // The same version or a downgrade gets no steps.
    if (from < to && !tableIsEmpty(table)) {
        for (const IntermediateVersion& row : table) {
            if (isEndRow(row) || chosen == MAX_INTERMEDIATE_STEPS) {
                break;
            }
            const unsigned int version = static_cast<unsigned int>(row.version);
            if (from < version && version < to) {
                path.steps[chosen] = IntermediateStep{row.version, row.fileName, row.present};
                // A missing image still takes its place in the plan, and that is what lets
                // checkVersionRules refuse the upgrade later.
                if (!row.present) {
                    ++path.missingCount;
                }
                ++chosen;
            }
        }
    }
    path.stepCount = chosen;
    for (int i = chosen; i < MAX_INTERMEDIATE_STEPS; ++i) {
        path.steps[i] = IntermediateStep{}; // no leftovers of an earlier plan
    }
    return chosen > 0;
}

namespace {

// The code of 2.2f: targets up to it are refused, and 2.30 is the first to pass.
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
    if (static_cast<unsigned int>(target) <= LAST_UNSUPPORTED) {
        return refuse(path, "Firmware version " + formatVersionCode(target) + " is not supported by this CV.");
    }
    // Not a downgrade: every planned intermediate image must be there.
    if (compareVersions(installed, target) <= 0) {
        // Capped so that the loop stays inside path.steps whatever stepCount says.
        const int planned = std::min(path.stepCount, MAX_INTERMEDIATE_STEPS);
        for (int i = 0; i < planned; ++i) {
            if (!path.steps[i].present) {
                return refuse(path, "Firmware upgrade from version " + formatVersionCode(installed) + " to version " +
                                        formatVersionCode(target) + " is not allowed.");
            }
        }
    }
    // Clears any earlier message and status, so that path tells the result of this check alone.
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

// With target 3.60, bays at 3.70 and 3.50 give 0, because the second bay clears the first one's
// mark; the other way round gives MARK_NEWER. One newer and one equal bay give 3, which equals
// neither single mark.
int versionMarks(const EnclosureRecord& enclosure, int target)
{
    int marks = 0;
    for (int bay = 1; bay <= 2; ++bay) {
        if (!enclosure.holdsController(bay)) {
            continue;
        }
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
    if (path.stepCount <= 0 || path.missingCount != 0) {
        return "";
    }
    const int planned = std::min(path.stepCount, MAX_INTERMEDIATE_STEPS);
    std::string notice = "\nThe firmware upgrade process requires " + std::to_string(path.stepCount) +
                         " intermediate firmware version(s) to properly\n" + "upgrade the CV firmware to version " +
                         targetText + ".\n\n" + "The upgrade process will perform the following steps: \n\n";
    // One line for each intermediate step and then the target, so two steps make three lines.
    for (int i = 0; i < planned; ++i) {
        notice += "\t* Upgrade CV firmware to version " + formatVersionCode(path.steps[i].version) + "\n";
    }
    notice += "\t* Upgrade CV firmware to version " + targetText + "\n\n";
    notice += "The CV will reboot multiple times.\n\n";
    return notice;
}

namespace {

// strtod turns the text "9999.9999" into this same double, so the exact comparison in
// versionOptionGiven works.
constexpr double VERSION_ABSENT_VALUE = 9999.9999;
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
    return versionText(targetVersionCode, false);
}

// Chosen by comparing the texts, not the codes, as the user reads them.
std::string confirmationQuestion(const std::string& installed, const std::string& target)
{
    // The result affects only the wording; whether the update may run has been decided from the
    // codes.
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

// The order matters: the rules for both bays, then the force checks, then the notice, the question
// and the log lines. A refusal thus comes before the user is asked anything.
int applyVersionPolicy(cvUpdateContext& context)
{
    UpgradePath& path = *context.upgradePath;
    const EnclosureRecord& enclosure = context.enclosure;
    const cvSettings& settings = context.settings;
    const int targetVersionCode = context.targetVersionCode;
    cvReporter& out = context.out();
    for (int bay = 1; bay <= 2; ++bay) {
        if (!enclosure.holdsController(bay)) {
            continue;
        }
        const ControllerInfoEntry& info = enclosure.info[bay];
        // The first bay that fails ends the run with the status that checkVersionRules left in
        // path.
        if (checkVersionRules(path, info.fwVersionCode, targetVersionCode) != 0) {
            out.report(path.status, path.message);
            return path.status;
        }
        // The version is read as a decimal number here, so "1.10" is 1.1 and stays below the
        // limit. One bay at or above it is enough, and nothing in this function sets the flag
        // back.
        if (std::strtod(info.fwVersion.c_str(), nullptr) >= FIRST_ENHANCED_FIRMWARE) {
            context.enhancedFlash = true;
        }
    }

    const int marks = versionMarks(enclosure, targetVersionCode);
    // An equality, not a bit test: mixed marks, or none, go on without force.
    if (!settings.force && marks == MARK_NEWER) {
        out.report(STATUS_NEWER_INSTALLED, "");
        out.hint(cvText::FORCE_HINT);
        return STATUS_NEWER_INSTALLED;
    }
    if (settings.force && marks == MARK_NEWER) {
        out.show(std::string(cvText::DOWNGRADE_WARNING) + "\n");
    }
    if (!settings.force && marks == MARK_SAME) {
        out.report(STATUS_SAME_VERSION, "");
        out.hint(cvText::FORCE_HINT);
        return STATUS_SAME_VERSION;
    }

    const std::string target = targetText(settings, targetVersionCode);
    const std::string notice = stepNotice(path, target);
    // Logged in every output mode and in a check run too; a log failure ends the update here.
    if (const int status = out.logUnstamped(notice); status != 0) {
        return status;
    }
    // A check run asks nothing: it ends before the update would begin.
    if (out.mode() == OutputMode::Interactive)
        out.show(notice);
    if (out.mode() == OutputMode::Interactive && !settings.checkOnly) {
        // The question is worded from the Active bay alone, although the rules covered both bays.
        const std::string installed = terminalText(enclosure.info[enclosure.activeBay].fwVersion);
        if (const int status = out.confirm(confirmationQuestion(installed, target)); status != 0) {
            return status;
        }
    }

    // Comes after the question, so these lines are not logged when confirm returns a nonzero
    // status.
    if (versionOptionGiven(settings) && settings.force && (marks == MARK_NEWER || marks == MARK_SAME)) {
        const char* running = marks == MARK_NEWER ? cvText::NEWER_VERSION_RUNNING : cvText::SAME_VERSION_RUNNING;
        if (const int status = out.logLine(running); status != 0) {
            return status;
        }
        if (const int status = out.logLine(cvText::REWRITE_FORCED); status != 0) {
            return status;
        }
    }
    return 0;
}
