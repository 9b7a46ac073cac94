#include "sim/Crc32.h"

#include <isa-l/crc.h>

// The library keeps the standard, complemented value between calls.
uint32_t crc32Update(uint32_t crc, const unsigned char* data, size_t size)
{
    return ~crc32_gzip_refl(~crc, data, size);
}

uint32_t uploadChecksum(uint32_t crc, uint64_t total)
{
    return total == 0 ? 0u : crc;
}
