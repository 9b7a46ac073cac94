// The checksum the controller reports for an upload: reflected CRC-32
// (polynomial 0xEDB88320, start value all ones) WITHOUT the final inversion,
// which is what the client computes over the file it sends.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t CRC32_START = 0xFFFFFFFFu;

// Folds `size` bytes into a running value that started at CRC32_START.
uint32_t crc32Update(uint32_t crc, const unsigned char* data, size_t size);

// The value reported for `total` bytes folded into `crc`: the client reports
// 0 for an empty file rather than the untouched start value.
uint32_t uploadChecksum(uint32_t crc, uint64_t total);
