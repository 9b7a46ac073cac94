// Checksum of a firmware image as the controller computes it over the bytes
// it receives: the reflected CRC-32 (polynomial 0xEDB88320, start value all
// ones) without the final complement. An empty or unreadable file gives 0.
#pragma once

#include <cstdint>
#include <string>

uint32_t fileChecksum(const std::string& path);

// The same checksum over an open descriptor, read from its start; the
// descriptor's offset is left at the end of the data, whose length goes to
// `length` when given.
uint32_t descriptorChecksum(int descriptor, uint64_t* length = nullptr);
