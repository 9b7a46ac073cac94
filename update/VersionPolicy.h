// Which firmware may follow which, and how to get there: version texts and
// their codes, the rules between installed and target firmware, and the
// upgrade path through intermediate images found in the "archives" directory
// beside the firmware file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/UploadImage.h"

struct EnclosureRecord;
struct cvUpdateContext;

// Firmware version texts M.mm and their integer codes M * 256 + 0xmm.

// 0 and the code in `code`, or -1 with `code` untouched when the text is no version.
int parseVersionCode(const std::string& text, int& code);

// The code printed back as "M.mm" (minor as two hexadecimal digits).
std::string formatVersionCode(int code);

// The intermediate versions an upgrade has to pass through, and the upgrade
// path: the image's version and the steps planned to it.

constexpr int MAX_INTERMEDIATE_STEPS = 6;

struct IntermediateStep {
    int version = 0;
    std::string fileName;
    bool present = false;
};

// Filled by reading the firmware image and by planning the steps.
struct UpgradePath {
    std::string message; // empty after success, else the text to report
    int status = 0;
    int imageVersionCode = 0;
    // What was read: set with the version, from the same open file.
    bool imageRead = false;
    // The image file, open since it was read: the upload sends these bytes.
    cvUploadImage image;
    int stepCount = 0;
    int missingCount = 0;
    std::string archivesDirectory;
    IntermediateStep steps[MAX_INTERMEDIATE_STEPS];
};

constexpr int INTERMEDIATE_END = 0xffff;

struct IntermediateVersion {
    int version;          // version code; INTERMEDIATE_END ends the table
    std::string fileName; // prefix of its image file name in the archives directory
    bool present;         // an image was found
};

using IntermediateTable = std::vector<IntermediateVersion>;

// In flashing order, ended by an INTERMEDIATE_END row.
extern IntermediateTable INTERMEDIATE_VERSIONS;

// The "archives" directory under `directory`.
std::string archivesPath(const std::string& directory);

// Marks the rows whose image is in the archives directory; true when any is.
bool locateArchives(UpgradePath& path, const std::string& directory, IntermediateTable& table = INTERMEDIATE_VERSIONS);

// Copies the rows strictly between installed and target into path.steps;
// true when at least one step was chosen.
bool planIntermediateSteps(UpgradePath& path, int installed, int target,
                           const IntermediateTable& table = INTERMEDIATE_VERSIONS);

// The rules.

// Bits of versionMarks.
constexpr int MARK_SAME = 1;
constexpr int MARK_NEWER = 2;

// 0, or -1 with path.message set to the refusal and path.status to STATUS_OTHER_FAILURE.
int checkVersionRules(UpgradePath& path, int installed, int target);

// -1 when version code left is lower than right, 1 when higher, 0 when equal.
int compareVersions(int left, int right);

// The comparison of target with the Active and Standby bays, in bay order:
// a bay that needs an upgrade clears what an earlier bay marked.
int versionMarks(const EnclosureRecord& enclosure, int target);

// The notice that lists the planned intermediate steps; empty without steps
// or when one of their images is missing.
std::string stepNotice(const UpgradePath& path, const std::string& targetText);

// Checks the target against both controllers, shows and logs the planned steps
// and asks for confirmation when interactive; sets context.enhancedFlash.
// 0 to proceed, otherwise the status (already reported) with which the update ends.
int applyVersionPolicy(cvUpdateContext& context);
