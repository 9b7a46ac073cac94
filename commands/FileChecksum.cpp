#include "commands/FileChecksum.h"

#include <fcntl.h>
#include <isa-l/crc.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Large reads keep the system-call cost well below the CRC's own; the image
// is still never held whole.
constexpr size_t CHECKSUM_BLOCK = 256 * 1024;

} // namespace

uint32_t descriptorChecksum(int descriptor, uint64_t* length)
{
    if (length != nullptr)
        *length = 0;
    if (lseek(descriptor, 0, SEEK_SET) < 0)
        return 0;
    std::vector<unsigned char> block(CHECKSUM_BLOCK);
    // The library keeps the standard (complemented) CRC-32 between calls.
    uint32_t standard = 0;
    bool any = false;
    for (;;) {
        const ssize_t got = read(descriptor, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        standard = crc32_gzip_refl(standard, block.data(), static_cast<uint64_t>(got));
        any = true;
        if (length != nullptr)
            *length += static_cast<uint64_t>(got);
    }
    return any ? ~standard : 0;
}

uint32_t fileChecksum(const std::string& path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return 0;
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    const uint32_t checksum = descriptorChecksum(descriptor);
    close(descriptor);
    return checksum;
}
