#include "app/Log.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include "app/Status.h"
#include "app/Application.h"
#include "app/Texts.h"
#include "app/Signals.h"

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

bool appendLogLine(const std::string& path, const std::string& line)
{
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // One write per line keeps lines whole when the signal thread logs too.
    const ssize_t written = write(fd, line.data(), line.size());
    close(fd);
    return written > 0;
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

namespace {

// The outcome is ignored on purpose: only the final check decides.
void makeDirectory(const std::string& path)
{
    mkdir(path.c_str(), 0777);
}

} // namespace

int cvUpgrade::prepareLogDirectory(bool logGiven)
{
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
    unlink(settings.discoveryFilePath.c_str());
    cvInterrupt::publishLogPath(settings.logPath);
    return 0;
}

int cvUpgrade::writeDiscoveryFile(const std::string& text)
{
    const int fd = open(settings.discoveryFilePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        printStatus(cvText::DISCOVERY_FILE_ERROR, STATUS_DISCOVERY_FILE);
        return STATUS_DISCOVERY_FILE;
    }
    if (!text.empty() && write(fd, text.data(), text.size()) <= 0) {
        close(fd);
        printStatus(cvText::DISCOVERY_FILE_ERROR, STATUS_DISCOVERY_FILE);
        return STATUS_DISCOVERY_FILE;
    }
    close(fd);
    return 0;
}
