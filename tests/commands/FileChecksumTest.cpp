// The image checksum: the reflected CRC-32 without the final complement,
// 0 for an empty or unreadable file.
#include <gtest/gtest.h>

#include <cstdint>

#include "CommandTestSupport.h"
#include "commands/FileChecksum.h"

namespace {

// A plain byte-wise table CRC, written independently of the library the
// program uses.
uint32_t referenceChecksum(const std::string& bytes)
{
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    uint32_t value = 0xFFFFFFFFu;
    for (const char byte : bytes)
        value = (value >> 8) ^ table[(value ^ static_cast<unsigned char>(byte)) & 0xFF];
    return bytes.empty() ? 0 : value;
}

TEST(FileChecksum, KnownVectors)
{
    struct Case {
        std::string content;
        uint32_t expected;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 0xCADBBE3Du},       // the complement of the standard 0x352441C2
        {"123456789", 0x340BC6D9u}, // the complement of the standard check value 0xCBF43926
        {std::string(1, '\0'), 0x2DFD1072u},
    };
    TemporaryDirectory dir;
    for (const Case& c : cases) {
        const std::string path = dir.write("image.bin", c.content);
        EXPECT_EQ(fileChecksum(path), c.expected) << "content of " << c.content.size() << " bytes";
    }
}

TEST(FileChecksum, MatchesTheByteWiseDefinitionAcrossBlockBoundaries)
{
    TemporaryDirectory dir;
    for (const size_t size : {size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(262143), size_t(262144),
                              size_t(262145), size_t(3 * 262144 + 17)}) {
        const std::string bytes = patternBytes(size);
        EXPECT_EQ(fileChecksum(dir.write("image.bin", bytes)), referenceChecksum(bytes)) << size << " bytes";
    }
}

TEST(FileChecksum, UnreadablePathGivesZero)
{
    TemporaryDirectory dir;
    EXPECT_EQ(fileChecksum(dir.path() + "/missing.bin"), 0u);
    EXPECT_EQ(fileChecksum(dir.path()), 0u); // a directory reads nothing
}

TEST(SleepMilliseconds, SplitsIntoSecondsAndNanoseconds)
{
    const auto before = std::chrono::steady_clock::now();
    sleepMilliseconds(1500);
    const auto slept = std::chrono::steady_clock::now() - before;
    // 1500 ms is one second and 500,000,000 ns: a wrong split sleeps 1 s or 0.5 s.
    EXPECT_GE(slept, std::chrono::milliseconds(1500));
    EXPECT_LT(slept, std::chrono::milliseconds(2500));

    const auto start = std::chrono::steady_clock::now();
    sleepMilliseconds(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

} // namespace
