/*
 * Ties an upload to one checked file. openUploadImage keeps a descriptor, measureUploadImage
 * records size and checksum through it, and cvStreamCheck compares the bytes later streamed with
 * that record. Measuring must come before the stream is judged, since matches() reads the image's
 * figures by reference.
 */
#include "commands/UploadImage.h"

#include <fcntl.h>
#include <isa-l/crc.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "commands/FileChecksum.h"

cvImageOpening openUploadImage(const std::string& path, cvUploadImage& image)
{
    // Starting from an empty image leaves `file` null on either failure; only the path is set by
    // then.
    image = cvUploadImage();
    image.path = path;
    auto file = std::make_shared<Descriptor>(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file->valid())
        return cvImageOpening::CannotOpen;
    struct stat status {};
    if (fstat(file->get(), &status) != 0 || !S_ISREG(status.st_mode))
        return cvImageOpening::NotRegular;
    image.file = std::move(file);
    return cvImageOpening::Opened;
}

void measureUploadImage(cvUploadImage& image)
{
    if (!image.file)
        return;
    posix_fadvise(image.file->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    image.checksum = descriptorChecksum(image.file->get(), &image.size);
    // The upload reads from the descriptor's current offset, so it must stand at 0 again.
    lseek(image.file->get(), 0, SEEK_SET);
}

void cvStreamCheck::add(const char* data, size_t size)
{
    if (size == 0)
        return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    standard_ = crc32_gzip_refl(standard_, bytes, size);
    const uint64_t end = offset_ + size;
    for (const auto& [start, checked] : image_.checkedBytes) {
        // Only the overlap is compared: for a range of 100 bytes at 1000 and a block at 1024,
        // bytes 1024 to 1099 are held against the range from its byte 24.
        const uint64_t from = std::max(start, offset_);
        const uint64_t to = std::min<uint64_t>(start + checked.size(), end);
        if (from < to && std::memcmp(data + (from - offset_), checked.data() + (from - start), to - from) != 0)
            checkedUnchanged_ = false;
    }
    offset_ = end;
}

bool cvStreamCheck::matches() const
{
    // The complement undoes the final inversion of the standard CRC; an empty stream counts as 0,
    // not as the complement of 0.
    const uint32_t checksum = offset_ == 0 ? 0 : ~standard_;
    // A range past the end was never streamed, so never compared: a file cut short after the check.
    const bool allStreamed =
        std::all_of(image_.checkedBytes.begin(), image_.checkedBytes.end(),
                    [this](const auto& range) { return range.first + range.second.size() <= offset_; });
    return checkedUnchanged_ && allStreamed && offset_ == image_.size && checksum == image_.checksum;
}
