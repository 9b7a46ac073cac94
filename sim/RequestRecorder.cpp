/*
 * Records a request under a hidden temporary name and renames the file when the request ends.
 * prepare() has to succeed before the first append(), because files are opened relative to the
 * directory descriptor it leaves behind. The file is created with the first bytes, so a request
 * without any leaves nothing. Recording failures are logged and do not reach the caller.
 */
#include "sim/RequestRecorder.h"

#include "sim/EmuLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr mode_t DIRECTORY_MODE = 0700;
constexpr mode_t RECORD_MODE = 0600;

std::string sequenceText(unsigned sequence)
{
    // Four digits are a minimum: 7 gives "0007" and 12345 stays whole. The longest 32-bit number
    // has ten digits and fits.
    char text[16];
    std::snprintf(text, sizeof text, "%04u", sequence);
    return text;
}

} // namespace

int RequestRecorder::prepare(std::string& error)
{
    if (!enabled())
        return 0;
    // An existing path is not an error yet; the checks below decide whether it can be used.
    const bool created = mkdir(directory_.c_str(), DIRECTORY_MODE) == 0;
    if (!created && errno != EEXIST) {
        error = std::strerror(errno);
        return -1;
    }
    // The checks that follow use this descriptor rather than the path, so they apply to the very
    // directory that records are later written to.
    fd_ = Descriptor(open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd_.valid() || fstat(fd_.get(), &info) != 0) {
        error =
            errno == ELOOP || errno == ENOTDIR ? "not a directory (symbolic links are refused)" : std::strerror(errno);
        return -1;
    }
    // The umask must not open a new directory to others.
    if (created && fchmod(fd_.get(), DIRECTORY_MODE) != 0) {
        error = std::strerror(errno);
        return -1;
    }
    // Mode 0750 passes and 0770 does not, since only write permission for group and others is
    // tested.
    if (info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = "it must belong to this user and be writable by nobody else";
        // Closes the refused directory, so directoryFd() does not go on handing it out.
        fd_ = Descriptor();
        return -1;
    }
    return 0;
}

RequestRecord::~RequestRecord()
{
    finish(std::string());
}

void RequestRecord::append(const char* data, size_t size)
{
    if (!recorder_.enabled() || finished_ || size == 0)
        return;
    // The name stays set after a failed open, so a request tries only once and its remaining bytes
    // are dropped without more log lines.
    if (file_ == nullptr && partialName_.empty()) {
        sequence_ = recorder_.nextSequence();
        partialName_ = "." + sequenceText(sequence_) + ".partial";
        // A name that exists was not made by this run: never followed, never truncated.
        const int fd = openat(recorder_.directoryFd(), partialName_.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, RECORD_MODE);
        file_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        // fdopen takes over the descriptor only on success; after a failure it must be closed
        // here.
        if (fd >= 0 && file_ == nullptr)
            close(fd);
        if (file_ == nullptr)
            emuLog("cannot record request " + sequenceText(sequence_) + ": " + std::strerror(errno));
    }
    if (file_ != nullptr)
        std::fwrite(data, 1, size, file_);
}

void RequestRecord::finish(const std::string& operation)
{
    // The destructor calls finish() too, so a second call has to do nothing.
    if (file_ == nullptr || finished_)
        return;
    finished_ = true;
    std::fclose(file_);
    file_ = nullptr;
    // The operation name is one of the service's, set by the emulator itself.
    const std::string name = operation.empty() ? "unknown" : operation;
    const std::string finalName = sequenceText(sequence_) + "-" + name + ".http";
    const int directory = recorder_.directoryFd();
    // Numbers start again at 1 in each run, so a directory used before may already hold this name.
    // The rename then fails instead of replacing the older record, and the new partial file is
    // removed.
    if (renameat2(directory, partialName_.c_str(), directory, finalName.c_str(), RENAME_NOREPLACE) != 0) {
        emuLog("cannot record request " + finalName + ": " + std::strerror(errno));
        unlinkat(directory, partialName_.c_str(), 0);
    }
}
