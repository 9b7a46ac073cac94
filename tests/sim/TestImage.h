// Firmware image files for the emulator tests, in the layout the controller
// reads its version from.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

struct ImageShape {
    int formatByte = 1;
    int kindOfFirst = 0; // the other descriptors have kinds 1, 2, 3
    uint32_t blockSize = 14;
    int presence = 1;
    uint32_t major = 3;
    uint32_t minor = 0x60;
    size_t keepBytes = std::string::npos; // cut the file here
    uint32_t firstSectionSize = 40;       // larger for an upload that takes a while
};

inline void putBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// The image layout: format byte, four section descriptors, 128 unread bytes,
// the sections' data, then the version block.
inline std::string imageBytes(const ImageShape& shape)
{
    const uint32_t sectionSizes[4] = {shape.firstSectionSize, 20, 10, 5};
    std::string out(1, static_cast<char>(shape.formatByte));
    for (int i = 0; i < 4; ++i) {
        const int kind = i == 0 ? shape.kindOfFirst : i;
        out += static_cast<char>(kind);
        putBigEndian(out, sectionSizes[i]);
        putBigEndian(out, 0);
        putBigEndian(out, 0);
        putBigEndian(out, kind == 0 ? shape.blockSize : 0);
        putBigEndian(out, 0);
    }
    out += std::string(128, '\0');
    for (uint32_t size : sectionSizes)
        out += std::string(size, 'x');
    out += static_cast<char>(shape.presence);
    out += '\0';
    putBigEndian(out, shape.major);
    putBigEndian(out, shape.minor);
    out += std::string(4, '\0');
    return out.substr(0, shape.keepBytes);
}

class TempImage {
public:
    explicit TempImage(const std::string& bytes)
    {
        char pattern[] = "/tmp/cvemu-image-XXXXXX";
        const int fd = mkstemp(pattern);
        close(fd);
        path_ = pattern;
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~TempImage() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
