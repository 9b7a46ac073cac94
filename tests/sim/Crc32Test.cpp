/*
 * Pins the upload checksum to published CRC-32 check values, and checks that an empty input gives
 * zero and that the running value can be carried across pieces.
 */
#include "sim/Crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

uint32_t checksumOf(const std::string& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // The size goes in as well because an empty input must give 0, while one zero byte must not.
    return uploadChecksum(crc32Update(CRC32_START, data, bytes.size()), bytes.size());
}

TEST(Crc32, IsTheStandardCrcWithoutTheFinalComplement)
{
    EXPECT_EQ(checksumOf("abc"), 0xCADBBE3Du);
    EXPECT_EQ(~checksumOf("abc"), 0x352441C2u); // the standard CRC-32 of "abc"
    EXPECT_EQ(~checksumOf("123456789"), 0xCBF43926u);
}

TEST(Crc32, EmptyUploadReportsZeroLikeTheClient)
{
    EXPECT_EQ(checksumOf(""), 0u);
    EXPECT_NE(checksumOf(std::string(1, '\0')), 0u);
}

TEST(Crc32, PiecewiseFoldingEqualsOnePass)
{
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += static_cast<char>(i * 7);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    uint32_t crc = CRC32_START;
    // 5000 bytes make four pieces of 1024 and a last one of 904.
    for (size_t at = 0; at < bytes.size(); at += 1024)
        crc = crc32Update(crc, data + at, std::min<size_t>(1024, bytes.size() - at));
    EXPECT_EQ(crc, crc32Update(CRC32_START, data, bytes.size()));
}

} // namespace
