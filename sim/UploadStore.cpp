/*
 * Writes uploads to files in a temporary directory of its own and finds finished ones again by
 * token. UploadStore::open() must succeed first, as begin() returns nullptr without a directory.
 * The writer from begin() buffers and checksums the data, and keep() completes the file and gives
 * it a token. Starting another upload forgets the kept file, so its token stops working even if
 * the new upload fails.
 */
#include "sim/UploadStore.h"

#include "sim/Crc32.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

constexpr size_t WRITE_BYTES = 512 * 1024;

} // namespace

UploadWriter::UploadWriter(int fd, std::string path, uint64_t maxBytes)
    : fd_(fd), path_(std::move(path)), maxBytes_(maxBytes), crc_(CRC32_START)
{
    pending_.reserve(WRITE_BYTES);
}

// A writer that was never handed to keep() removes its file here.
UploadWriter::~UploadWriter()
{
    finish();
    if (!released_)
        unlink(path_.c_str());
}

void UploadWriter::write(const char* data, size_t size)
{
    crc_ = crc32Update(crc_, reinterpret_cast<const unsigned char*>(data), size);
    // Capping total_ keeps the unsigned subtraction from wrapping. With a limit of 100 and 90
    // received, 20 more exceed the 10 left; total_ is then 110, and the next call sees 0 left, not
    // a huge number.
    if (size > maxBytes_ - std::min(total_, maxBytes_))
        tooLarge_ = failed_ = true;
    // Checksum and total go on counting after a failure, though nothing more is stored.
    total_ += size;
    if (failed_)
        return;
    // Flushing first keeps the buffer within WRITE_BYTES, unless a single piece is larger than
    // that.
    if (pending_.size() + size > WRITE_BYTES)
        flush();
    pending_.insert(pending_.end(), data, data + size);
}

void UploadWriter::flush()
{
    const char* data = pending_.data();
    size_t size = pending_.size();
    while (!failed_ && size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure too, since retrying it could loop forever.
        if (n <= 0)
            failed_ = true;
        else {
            data += n;
            size -= static_cast<size_t>(n);
            written_ += static_cast<uint64_t>(n);
        }
    }
    pending_.clear();
}

void UploadWriter::finish()
{
    if (fd_ >= 0) {
        flush();
        // A reused file may be longer than the new image: 20 MB written over 30 MB would keep 10
        // MB of the old one.
        if (ftruncate(fd_, static_cast<off_t>(written_)) != 0)
            failed_ = true;
        close(fd_);
    }
    // Makes a second call harmless: keep() finishes the writer and its destructor does so again.
    fd_ = -1;
}

uint32_t UploadWriter::checksum() const
{
    return uploadChecksum(crc_, total_);
}

UploadStore::~UploadStore()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& file : files_)
        unlink(file.second.c_str());
    // rmdir only removes an empty directory, so the files go first.
    if (!directory_.empty())
        rmdir(directory_.c_str());
}

int UploadStore::open()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/cvemu-upload-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        return -1;
    directory_ = buffer.data();
    return 0;
}

std::unique_ptr<UploadWriter> UploadStore::begin(uint64_t maxBytes)
{
    std::string path;
    bool reused = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (directory_.empty())
            return nullptr;
        const std::string replaced = forgetKept();
        path = directory_ + "/image-" + std::to_string(nextFile_++);
        // Under its new name, so that nothing reaches it by the old token's path.
        if (!replaced.empty()) {
            reused = rename(replaced.c_str(), path.c_str()) == 0;
            if (!reused)
                unlink(replaced.c_str());
        }
    }
    int fd = -1;
    if (reused) {
        // Opened without truncation: the old contents are overwritten, and finish() cuts off what
        // is left.
        fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            unlink(path.c_str());
    }
    // Also the fallback when the old file could not be renamed or opened. O_EXCL refuses a name
    // that already exists.
    if (fd < 0)
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    return std::make_unique<UploadWriter>(fd, path, maxBytes);
}

std::string UploadStore::keep(UploadWriter& writer)
{
    // Finished before the token is listed, so pathOf() cannot lead to a file still being written.
    writer.finish();
    writer.release();
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string token = "cvfile-" + std::to_string(nextToken_++);
    files_.emplace_back(token, writer.path());
    return token;
}

// The caller must hold mutex_, as begin() does. The first file is returned for reuse and the
// others are deleted; the result is empty when none was kept.
std::string UploadStore::forgetKept()
{
    std::string reusable;
    for (const auto& file : files_) {
        if (reusable.empty())
            reusable = file.second;
        else
            unlink(file.second.c_str());
    }
    files_.clear();
    return reusable;
}

// Leaves path untouched when the token is unknown or already forgotten.
bool UploadStore::pathOf(const std::string& token, std::string& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& file : files_) {
        if (file.first == token) {
            path = file.second;
            return true;
        }
    }
    return false;
}
