#include "app/Log.h"

#include <fcntl.h>
#include <cerrno>
#include <utility>
#include <unistd.h>
#include <sys/stat.h>

#include "base/Status.h"
#include "app/Application.h"
#include "app/Texts.h"
#include "app/Signals.h"
#include "protocol/Descriptor.h"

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

// Modes set explicitly: the caller's umask must not open the log to other users.
constexpr mode_t DIRECTORY_MODE = 0750;
constexpr mode_t FILE_MODE = 0640;

// Only root can add, remove or rename its entries (others only their own in a sticky one).
bool isTrustedDirectory(int fd)
{
    struct stat entry {};
    return fstat(fd, &entry) == 0 && S_ISDIR(entry.st_mode) && entry.st_uid == 0 &&
           ((entry.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (entry.st_mode & S_ISVTX) != 0);
}

// The directory name below at, never through a symbolic link; made first when create is set.
Descriptor openDirectory(int at, const std::string& name, bool create)
{
    bool created = false;
    if (create) {
        created = mkdirat(at, name.c_str(), DIRECTORY_MODE) == 0;
        if (!created && errno != EEXIST)
            return Descriptor();
    }
    Descriptor directory(openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.valid() || (created && fchmod(directory.get(), DIRECTORY_MODE) != 0) ||
        !isTrustedDirectory(directory.get()))
        return Descriptor();
    return directory;
}

// The directory part of a file path, checked as the walk down from the log base checked it.
Descriptor openParentDirectory(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return Descriptor();
    return openDirectory(AT_FDCWD, slash == 0 ? "/" : path.substr(0, slash), false);
}

std::string fileName(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// A regular file of root's with no other name, so appending cannot reach a file linked in by someone else.
Descriptor openLogFile(int directory, const std::string& name)
{
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
    Descriptor file(openat(directory, name.c_str(), flags | O_CREAT | O_EXCL, FILE_MODE));
    const bool created = file.valid();
    if (!created)
        file = Descriptor(openat(directory, name.c_str(), flags));
    struct stat entry {};
    if (!file.valid() || (created && fchmod(file.get(), FILE_MODE) != 0) || fstat(file.get(), &entry) != 0 ||
        !S_ISREG(entry.st_mode) || entry.st_uid != 0 || entry.st_nlink != 1)
        return Descriptor();
    return file;
}

} // namespace

bool appendLogLine(const std::string& path, const std::string& line)
{
    const Descriptor directory = openParentDirectory(path);
    if (!directory.valid())
        return false;
    const Descriptor file = openLogFile(directory.get(), fileName(path));
    // One write per line keeps lines whole when the signal thread logs too; a line cut short is a failure.
    return file.valid() && writeAll(file.get(), line);
}

int cvUpgrade::appendLog(const std::string& text, int code, bool noStamp)
{
    if (settings.logPath.empty())
        return 0;
    if (!appendLogLine(settings.logPath, formatLogLine(text, code, noStamp, std::time(nullptr))))
        return STATUS_LOG_FILE;
    return 0;
}

int cvUpgrade::writeLog(const std::string& text, int code, bool noStamp)
{
    const int status = appendLog(text, code, noStamp);
    if (status != 0)
        printStatus(cvText::LOG_FILE_ERROR, status);
    return status;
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
    settings.logDirectory = settings.logBase + "/qz/log/" + settings.target;
    settings.logPath.clear();
    settings.discoveryFilePath.clear();
    // A given base must exist; the default one is made when missing.
    Descriptor directory = openDirectory(AT_FDCWD, settings.logBase, !logGiven);
    for (const std::string& name : {std::string("qz"), std::string("log"), settings.target})
        if (directory.valid())
            directory = openDirectory(directory.get(), name, true);
    if (!directory.valid())
        return STATUS_LOG_FILE;
    settings.logPath = settings.logDirectory + "/" + cvText::LOG_FILE_NAME;
    // A refused log file is named in the refusal; every later append refuses it again.
    if (!openLogFile(directory.get(), cvText::LOG_FILE_NAME).valid())
        return STATUS_LOG_FILE;
    settings.discoveryFilePath = settings.logDirectory + "/" + cvText::DISCOVERY_FILE_NAME;
    unlinkat(directory.get(), cvText::DISCOVERY_FILE_NAME, 0);
    cvInterrupt::publishLogPath(settings.logPath);
    return 0;
}

namespace {

// Written under a new name of its own, then renamed over the old file: a name planted in the
// directory is never opened, and a reader never sees half a report.
bool replaceDiscoveryFile(const std::string& path, const std::string& text)
{
    const Descriptor directory = openParentDirectory(path);
    if (!directory.valid())
        return false;
    const std::string name = fileName(path);
    const std::string temporary = "." + name + "." + std::to_string(getpid());
    // Left by an earlier process that had this id and was killed; unlinkat never follows a link.
    unlinkat(directory.get(), temporary.c_str(), 0);
    {
        const Descriptor file(openat(directory.get(), temporary.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FILE_MODE));
        // Only a report written whole, and on the disk, replaces the old one.
        const bool written =
            file.valid() && fchmod(file.get(), FILE_MODE) == 0 && writeAll(file.get(), text) && fsync(file.get()) == 0;
        if (!written) {
            unlinkat(directory.get(), temporary.c_str(), 0);
            return false;
        }
    }
    if (renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0) {
        unlinkat(directory.get(), temporary.c_str(), 0);
        return false;
    }
    return true;
}

} // namespace

int cvUpgrade::writeDiscoveryFile(const std::string& text)
{
    if (replaceDiscoveryFile(settings.discoveryFilePath, text))
        return 0;
    printStatus(std::string(cvText::DISCOVERY_FILE_ERROR) + " in " + settings.discoveryFilePath, STATUS_DISCOVERY_FILE);
    return STATUS_DISCOVERY_FILE;
}
