// Intermediate firmware versions that an upgrade has to pass through, the
// search for their images in the "archives" directory beside the firmware
// file, and the upgrade path: the image's version and the steps planned to it.
#pragma once

#include <string>
#include <vector>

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
