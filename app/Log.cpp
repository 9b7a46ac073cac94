#include "app/Log.h"

#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <unistd.h>
#include <sys/stat.h>

#include "base/Status.h"
#include "app/Application.h"
#include "app/Texts.h"
#include "app/Signals.h"
#include "app/TrustedFiles.h"
#include "protocol/Descriptor.h"
#include "update/SafeText.h"

std::string logTimestamp(std::time_t now)
{
    // ctime_r: the signal thread may write a log line while the main thread does.
    char buffer[64];
    if (ctime_r(&now, buffer) == nullptr)
        return std::string();
    std::string stamp(buffer);
    const auto newline = stamp.find('\n');
    if (newline != std::string::npos)
        stamp[newline] = ' ';
    return stamp;
}

std::string formatLogLine(const std::string& text, int code, bool noStamp, std::time_t now)
{
    std::string line = noStamp ? std::string() : logTimestamp(now);
    if (code == LOG_PLAIN || isSuccessReport(code))
        line += text;
    else
        line += "ROLLKIT_CV_ERR:" + std::to_string(static_cast<unsigned>(code)) + ":" + text;
    line += '\n';
    return line;
}

namespace {

// The run's log directory, opened once by the walk down from the log base and kept: every line and
// the discovery report go through it, so swapping a directory on its path for a link mid-run changes
// nothing. Never destroyed: the signal thread may still write through it while the process exits.
struct HeldDirectory {
    std::mutex mutex;
    std::string path;
    Descriptor directory;
};

HeldDirectory& heldDirectory()
{
    static HeldDirectory* held = new HeldDirectory;
    return *held;
}

void holdLogDirectory(const std::string& path, Descriptor directory)
{
    HeldDirectory& held = heldDirectory();
    std::lock_guard<std::mutex> lock(held.mutex);
    held.path = path;
    held.directory = std::move(directory);
}

std::string parentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The directory part of a file path: the held log directory when the file lies in it, else (a path
// no run has prepared) the directory opened by its path; either checked as the walk down checks each.
// Why it cannot be used into reason.
Descriptor openParentDirectory(const std::string& path, std::string& reason)
{
    const std::string parent = parentOf(path);
    if (parent.empty()) {
        reason = std::strerror(ENOENT);
        return Descriptor();
    }
    {
        HeldDirectory& held = heldDirectory();
        std::lock_guard<std::mutex> lock(held.mutex);
        // Checked again: the directory itself may have been handed to another user since.
        if (held.directory.valid() && parent == held.path)
            return isTrustedDirectory(held.directory.get(), &reason)
                       ? Descriptor(fcntl(held.directory.get(), F_DUPFD_CLOEXEC, 0))
                       : Descriptor();
    }
    return openDirectory(AT_FDCWD, parent, false, &reason);
}

// "-l link/" and "-l link/." name what the link points to: the base is opened by its last real
// component, so that such a link is refused as "-l link" is.
std::string withoutTrailingDots(std::string base)
{
    for (;;) {
        if (base.size() > 1 && base.back() == '/')
            base.pop_back();
        else if (base.size() > 2 && base.compare(base.size() - 2, 2, "/.") == 0)
            base.resize(base.size() - 2);
        else
            return base;
    }
}

// A regular file of root's with no other name, so appending cannot reach a file linked in by someone else.
// Why not into reason, after the file's name.
Descriptor openLogFile(int directory, const std::string& name, std::string& reason)
{
    // O_NONBLOCK: the open of a FIFO planted under the name would wait for a reader for ever; without one it
    // fails with ENXIO, as a socket does. Appending to a regular file ignores the flag.
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    Descriptor file(openat(directory, name.c_str(), flags | O_CREAT | O_EXCL, TRUSTED_FILE_MODE));
    const bool created = file.valid();
    if (!created)
        file = Descriptor(openat(directory, name.c_str(), flags));
    struct stat entry {};
    if (!file.valid() || (created && fchmod(file.get(), TRUSTED_FILE_MODE) != 0) || fstat(file.get(), &entry) != 0) {
        reason = name + ": " + failedCallReason(errno);
        return Descriptor();
    }
    const char* broken = !S_ISREG(entry.st_mode) ? cvText::NOT_REGULAR
                         : entry.st_uid != 0     ? cvText::NOT_ROOTS
                         : entry.st_nlink != 1   ? cvText::OTHER_NAMES
                                                 : nullptr;
    if (broken != nullptr) {
        reason = name + ": " + broken;
        return Descriptor();
    }
    return file;
}

} // namespace

bool appendLogLine(const std::string& path, const std::string& line, cvFileFailure* failure)
{
    cvFileFailure found{parentOf(path), std::string()};
    const Descriptor directory = openParentDirectory(path, found.reason);
    Descriptor file;
    if (directory.valid())
        file = openLogFile(directory.get(), fileName(path), found.reason);
    // One write per line keeps lines whole when the signal thread logs too; a line cut short is a failure.
    if (file.valid() && writeAll(file.get(), line))
        return true;
    if (file.valid())
        found.reason = fileName(path) + ": " + failedCallReason(errno);
    if (failure != nullptr)
        *failure = found;
    return false;
}

int cvUpgrade::appendLog(const std::string& text, int code, bool noStamp)
{
    if (settings.logPath.empty())
        return 0;
    if (!appendLogLine(settings.logPath, formatLogLine(text, code, noStamp, std::time(nullptr)), &fileFailure))
        return STATUS_LOG_FILE;
    return 0;
}

int cvUpgrade::writeLog(const std::string& text, int code, bool noStamp)
{
    const int status = appendLog(text, code, noStamp);
    if (status != 0) {
        printStatus(cvText::LOG_FILE_ERROR, status);
        hintFileFailure();
    }
    return status;
}

void cvUpgrade::hintFileFailure()
{
    if (!fileFailure.reason.empty())
        out().hint(terminalText(cvText::DIRECTORY_HINT + fileFailure.directory + ": " + fileFailure.reason));
}

int cvUpgrade::logLine(const std::string& text)
{
    return out().logLine(text);
}

int cvUpgrade::logUnstamped(const std::string& text)
{
    return out().logUnstamped(text);
}

int cvUpgrade::prepareLogDirectory(bool logGiven)
{
    if (!logGiven)
        settings.logBase = cvText::DEFAULT_LOG_BASE;
    // "-l dir/" names dir: the paths shown and written say dir/qz/log/..., not dir//qz/log/....
    const std::string base = withoutTrailingDots(settings.logBase);
    settings.logDirectory = (base == "/" ? "" : base) + "/qz/log/" + settings.target;
    settings.logPath.clear();
    settings.discoveryFilePath.clear();
    holdLogDirectory(std::string(), Descriptor());
    // A given base must exist; the default one is made when missing.
    fileFailure.directory = base;
    Descriptor directory = openDirectory(AT_FDCWD, fileFailure.directory, !logGiven, &fileFailure.reason);
    for (const std::string& name : {std::string("qz"), std::string("log"), settings.target}) {
        if (!directory.valid())
            return STATUS_LOG_FILE;
        // Only the root itself keeps its slash.
        fileFailure.directory += (fileFailure.directory == "/" ? "" : "/") + name;
        directory = openDirectory(directory.get(), name, true, &fileFailure.reason);
    }
    if (!directory.valid())
        return STATUS_LOG_FILE;
    settings.logPath = settings.logDirectory + "/" + cvText::LOG_FILE_NAME;
    // A refused log file is named in the refusal; every later append refuses it again.
    if (!openLogFile(directory.get(), cvText::LOG_FILE_NAME, fileFailure.reason).valid())
        return STATUS_LOG_FILE;
    fileFailure = cvFileFailure();
    settings.discoveryFilePath = settings.logDirectory + "/" + cvText::DISCOVERY_FILE_NAME;
    unlinkat(directory.get(), cvText::DISCOVERY_FILE_NAME, 0);
    holdLogDirectory(settings.logDirectory, std::move(directory));
    cvInterrupt::publishLogPath(settings.logPath);
    return 0;
}

int cvUpgrade::writeDiscoveryFile(const std::string& text)
{
    fileFailure = {parentOf(settings.discoveryFilePath), std::string()};
    const Descriptor directory = openParentDirectory(settings.discoveryFilePath, fileFailure.reason);
    record.discoveryFileWritten =
        directory.valid() &&
        replaceFile(directory.get(), fileName(settings.discoveryFilePath), text, &fileFailure.reason);
    if (record.discoveryFileWritten)
        return 0;
    printStatus(std::string(cvText::DISCOVERY_FILE_ERROR) + " in " + settings.discoveryFilePath, STATUS_DISCOVERY_FILE);
    hintFileFailure();
    return STATUS_DISCOVERY_FILE;
}
