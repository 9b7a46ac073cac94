#include "app/LogLine.h"

#include <fcntl.h>
#include <unistd.h>

#include "app/Status.h"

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
