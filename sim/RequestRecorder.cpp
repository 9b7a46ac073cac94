#include "sim/RequestRecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

std::string sequenceText(unsigned sequence)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04u", sequence);
    return text;
}

} // namespace

int RequestRecorder::prepare() const
{
    if (!enabled())
        return 0;
    if (mkdir(directory_.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat info;
        if (stat(directory_.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return 0;
    }
    return -1;
}

RequestRecord::~RequestRecord()
{
    finish(std::string());
}

void RequestRecord::append(const char* data, size_t size)
{
    if (!recorder_.enabled() || finished_ || size == 0)
        return;
    if (file_ == nullptr && partialPath_.empty()) {
        sequence_ = recorder_.nextSequence();
        partialPath_ = recorder_.directory() + "/." + sequenceText(sequence_) + ".partial";
        // Requests carry the password and session keys: readable by the owner only.
        const int fd = open(partialPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        file_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (fd >= 0 && file_ == nullptr)
            close(fd);
    }
    if (file_ != nullptr)
        std::fwrite(data, 1, size, file_);
}

void RequestRecord::finish(const std::string& operation)
{
    if (file_ == nullptr || finished_)
        return;
    finished_ = true;
    std::fclose(file_);
    file_ = nullptr;
    // The operation name is one of the service's, set by the emulator itself.
    const std::string name = operation.empty() ? "unknown" : operation;
    const std::string finalPath = recorder_.directory() + "/" + sequenceText(sequence_) + "-" + name + ".http";
    std::rename(partialPath_.c_str(), finalPath.c_str());
}
