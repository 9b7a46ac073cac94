/*
 * Finds which intermediate images lie in the archives directory and plans the steps an upgrade
 * must take through them. locateArchives marks table rows as present, and planIntermediateSteps
 * copies the fitting rows with that mark into the UpgradePath, so locating has to come first. Both
 * stop at the end row.
 */
#include "update/IntermediateSteps.h"

#include <dirent.h>
#include <strings.h>
#include <cstring>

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

// Closes the directory on every return path. Copying is deleted because two owners would close the
// same DIR twice.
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
    // A directory that cannot be opened counts as holding no images.
    if (dir.get() == nullptr) {
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        // Skipped because an empty prefix matches any name, and these two entries would make an
        // empty directory look filled.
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
    // Avoids a doubled slash: "/fw/" and "/fw" both give "/fw/archives".
    if (directory.size() > 1 && directory.back() == '/') {
        return directory + "archives";
    }
    return directory + "/archives";
}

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
        // present is raised but not cleared here, so a mark from an earlier call stays.
        if (holdsFileStartingWith(archives, row.fileName)) {
            row.present = true;
        }
        anyPresent = anyPresent || row.present;
    }
    // Without a match archivesDirectory keeps its former value.
    if (anyPresent) {
        path.archivesDirectory = archives;
    }
    return anyPresent;
}

bool planIntermediateSteps(UpgradePath& path, int installed, int target, const IntermediateTable& table)
{
    path.missingCount = 0;
    // Compared as unsigned, so a code with the top bit set ranks highest instead of negative.
    const unsigned int from = static_cast<unsigned int>(installed);
    const unsigned int to = static_cast<unsigned int>(target);
    int chosen = 0;
    // Equal versions and downgrades get no steps.
    if (from < to && !tableIsEmpty(table)) {
        for (const IntermediateVersion& row : table) {
            if (isEndRow(row) || chosen == MAX_INTERMEDIATE_STEPS) {
                break;
            }
            const unsigned int version = static_cast<unsigned int>(row.version);
            // Both ends are excluded: from 0x100 to 0x400, rows 0x100, 0x200, 0x300 and 0x400 give
            // two steps, 0x200 and 0x300.
            if (from < version && version < to) {
                path.steps[chosen] = IntermediateStep{row.version, row.fileName, row.present};
                // A step without an image stays in the plan and is counted as missing.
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
