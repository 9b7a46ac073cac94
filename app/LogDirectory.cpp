/*
 * Builds the run's log directory as base/qz/log/target, one level per call since mkdir makes no
 * parents, and derives the file paths from it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "app/InterruptState.h"
#include "app/Status.h"
#include "app/Texts.h"
#include "app/Application.h"

namespace {

// The outcome is ignored on purpose: only the final check decides.
void makeDirectory(const std::string& path)
{
    mkdir(path.c_str(), 0777);
}

} // namespace

int cvUpgrade::prepareLogDirectory(bool logGiven)
{
    // Only the default base is created here; a base given by the user must exist already, or the
    // final check fails.
    if (!logGiven) {
        settings.logBase = cvText::DEFAULT_LOG_BASE;
        makeDirectory(settings.logBase);
    }
    std::string directory = settings.logBase + "/qz";
    makeDirectory(directory);
    directory += "/log";
    makeDirectory(directory);
    directory += "/" + settings.target;
    settings.logDirectory = directory;
    makeDirectory(directory);

    // A symbolic link, even to a directory, is refused.
    struct stat entry {};
    if (lstat(directory.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode))
        return STATUS_LOG_FILE;
    settings.logPath = directory + "/" + cvText::LOG_FILE_NAME;
    settings.discoveryFilePath = directory + "/" + cvText::DISCOVERY_FILE_NAME;
    // An old discovery file is removed; finding none is no error.
    unlink(settings.discoveryFilePath.c_str());
    cvInterrupt::publishLogPath(settings.logPath);
    return 0;
}
