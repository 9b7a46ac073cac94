/*
 * Finds an image's version by walking a fixed header: the lengths in its four descriptors add up
 * to the distance from the header's end to the version block. An image whose block is absent or
 * too small is still accepted, with version code 0, whereas a short read or a wrong first byte
 * gives -1. The same code is later turned into text by versionText().
 */
#include "sim/ImageVersion.h"

#include <cstdint>
#include <cstdio>
#include <fstream>

namespace {

constexpr int HEADER_SIZE = 213;
constexpr int DESCRIPTOR_SIZE = 21;
constexpr int DESCRIPTOR_COUNT = 4;
constexpr uint32_t MIN_VERSION_BLOCK = 14;

// Each byte is widened before its shift, so the top one cannot run into a sign bit. The bytes 00
// 00 02 10 give 528.
uint32_t bigEndian32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

} // namespace

int readImageVersionCode(const std::string& path, int& versionCode)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[HEADER_SIZE];
    if (!in.read(reinterpret_cast<char*>(header), HEADER_SIZE))
        return -1;
    if (header[0] != 1 && header[0] != 2)
        return -1;

    uint64_t offset = 0; // 64 bits: four 32-bit lengths cannot overflow it
    uint32_t blockSize = 0;
    bool sizeFound = false;
    for (int i = 0; i < DESCRIPTOR_COUNT; ++i) {
        const unsigned char* d = header + 1 + i * DESCRIPTOR_SIZE;
        // All four lengths are added, including those after the matching descriptor, since the
        // block lies behind everything they describe.
        offset += bigEndian32(d + 1);
        // The first descriptor of type 0 supplies the size; later ones of that type add only their
        // length to the offset.
        if (!sizeFound && d[0] == 0) {
            blockSize = bigEndian32(d + 13);
            sizeFound = true;
        }
    }
    if (blockSize < MIN_VERSION_BLOCK) {
        versionCode = 0;
        return 0;
    }
    // Only the first ten bytes of the block matter; its declared size is
    // untrusted and never allocated.
    unsigned char block[10];
    in.seekg(static_cast<std::streamoff>(HEADER_SIZE + offset), std::ios::beg);
    if (!in || !in.read(reinterpret_cast<char*>(block), sizeof block))
        return -1;
    const bool present = static_cast<signed char>(block[0]) > 0;
    // Bytes 2 to 5 hold the major number and 6 to 9 the minor: 4 and 133 give 4 * 256 + 133 =
    // 1157.
    versionCode = present ? static_cast<int>(bigEndian32(block + 2) * 256u + bigEndian32(block + 6)) : 0;
    return 0;
}

std::string versionText(int versionCode)
{
    char text[32];
    // The minor part is printed as two hexadecimal digits, so 1157 becomes "4.85" and a minor of 5
    // becomes "05".
    std::snprintf(text, sizeof text, "%d.%2.2x", (versionCode >> 8) & 0xFFFFFF, versionCode & 0xFF);
    return text;
}
