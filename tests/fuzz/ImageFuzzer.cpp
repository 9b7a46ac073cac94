// The firmware image file and the version code text. The input is the image,
// read from an in-memory file through its /proc path as any image file is;
// it is also the text given to the version code parser.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "update/FirmwareImage.h"
#include "update/VersionPolicy.h"

namespace {

// The image file, reused for every input: truncated and rewritten each time.
int imageFile()
{
    static const int descriptor = memfd_create("cvfuzz-image", MFD_CLOEXEC);
    return descriptor;
}

bool writeImage(const uint8_t* data, size_t size)
{
    const int descriptor = imageFile();
    if (descriptor < 0 || ftruncate(descriptor, 0) != 0 || lseek(descriptor, 0, SEEK_SET) != 0)
        return false;
    while (size > 0) {
        const ssize_t written = write(descriptor, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int code = 0;
    parseVersionCode(std::string(reinterpret_cast<const char*>(data), size), code);
    if (!writeImage(data, size))
        __builtin_trap(); // the harness itself failed: the run would test nothing
    UpgradePath path;
    readFirmwareImage(path, "/proc/self/fd/" + std::to_string(imageFile()));
    return 0;
}
