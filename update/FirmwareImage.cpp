#include "update/FirmwareImage.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/Status.h"

namespace {

constexpr int HEADER_SIZE = 213;
constexpr int DESCRIPTOR_COUNT = 4;
constexpr int DESCRIPTOR_SIZE = 21;
constexpr int LENGTH_FIELD = 1;
constexpr int BLOCK_SIZE_FIELD = 13;
// Presence byte, a spare byte, major and minor number: all this program reads.
constexpr int VERSION_BYTES = 14;
// The minor number is the low byte of the version code and the major number fills the rest of a positive int.
constexpr uint32_t MAX_MINOR = 0xFF;
constexpr uint32_t MAX_MAJOR = 0x7FFFFF;

const char* const READ_FAILURE = "Client cannot read firmware file:  ";
const char* const NOT_VALID =
    "Client cannot validate the firmware image.  Firmware image is an unofficial and unsupported release.";

uint32_t bigEndian32(const unsigned char* bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

// Reads exactly `size` bytes unless the file ends first.
bool readFully(int fd, unsigned char* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got <= 0) {
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

int fail(UpgradePath& path, const std::string& message, int status)
{
    path.message = message;
    path.status = status;
    path.imageRead = false;
    return -1;
}

// The image is kept with its checksum, taken now: the upload sends exactly what was checked.
int succeed(UpgradePath& path, int versionCode, cvUploadImage& image)
{
    measureUploadImage(image);
    path.image = std::move(image);
    path.imageVersionCode = versionCode;
    path.imageRead = true;
    path.message.clear();
    path.status = 0;
    return 0;
}

} // namespace

int readFirmwareImage(UpgradePath& path, const std::string& file)
{
    path.message.clear();
    // Opened once: the check, the checksum and the upload all read this descriptor.
    cvUploadImage image;
    switch (openUploadImage(file, image)) {
    case cvImageOpening::Opened:
        break;
    case cvImageOpening::CannotOpen:
        return fail(path, file, STATUS_FILE_INACCESSIBLE);
    case cvImageOpening::NotRegular:
        return fail(path, READ_FAILURE + file, STATUS_OTHER_FAILURE);
    }
    const int handle = image.file->get();
    struct stat info {};
    unsigned char header[HEADER_SIZE];
    if (::fstat(handle, &info) != 0 || !readFully(handle, header, sizeof header)) {
        return fail(path, READ_FAILURE + file, STATUS_OTHER_FAILURE);
    }
    if (header[0] != 1 && header[0] != 2) {
        return fail(path, NOT_VALID, STATUS_OTHER_FAILURE);
    }
    image.checkedBytes.emplace_back(0, std::string(reinterpret_cast<const char*>(header), sizeof header));

    uint64_t blockSize = 0;
    bool sizeFound = false;
    uint64_t offset = 0; // wide enough that the four lengths cannot wrap
    for (int i = 0; i < DESCRIPTOR_COUNT; ++i) {
        const unsigned char* descriptor = header + 1 + i * DESCRIPTOR_SIZE;
        offset += bigEndian32(descriptor + LENGTH_FIELD);
        if (!sizeFound && descriptor[0] == 0) {
            blockSize = bigEndian32(descriptor + BLOCK_SIZE_FIELD);
            sizeFound = true;
        }
    }
    if (blockSize < VERSION_BYTES) {
        return succeed(path, 0, image);
    }

    // The declared block must lie inside the file, though only its first bytes are read.
    const uint64_t blockStart = HEADER_SIZE + offset;
    if (info.st_size < 0 || blockStart + blockSize > static_cast<uint64_t>(info.st_size)) {
        return fail(path, READ_FAILURE + file, STATUS_OTHER_FAILURE);
    }
    if (::lseek(handle, static_cast<off_t>(blockStart), SEEK_SET) < 0) {
        return fail(path, NOT_VALID, STATUS_OTHER_FAILURE);
    }
    unsigned char block[VERSION_BYTES];
    if (!readFully(handle, block, sizeof block)) {
        return fail(path, READ_FAILURE + file, STATUS_OTHER_FAILURE);
    }
    image.checkedBytes.emplace_back(blockStart, std::string(reinterpret_cast<const char*>(block), sizeof block));
    const signed char presence = static_cast<signed char>(block[0]);
    if (presence <= 0) {
        return succeed(path, 0, image);
    }
    const uint32_t major = bigEndian32(block + 2);
    const uint32_t minor = bigEndian32(block + 6);
    if (major > MAX_MAJOR || minor > MAX_MINOR) {
        return fail(path, NOT_VALID, STATUS_OTHER_FAILURE);
    }
    return succeed(path, static_cast<int>(major * 256U + minor), image);
}

void findFirmwareDirectory(cvUpdateContext& context)
{
    const std::string& file = context.settings.firmwareFile;
    const std::string::size_type slash = file.rfind('/');
    if (slash != std::string::npos) {
        context.firmwareDirectory = file.substr(0, slash);
        return;
    }
    std::vector<char> buffer(4096);
    context.firmwareDirectory = ::getcwd(buffer.data(), buffer.size()) != nullptr ? buffer.data() : "";
}
