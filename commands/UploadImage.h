// The firmware image as it was checked, held open: the upload sends this file
// whatever happens to its name after the check, and tells when its bytes are
// no longer those that were checked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "protocol/Descriptor.h"

struct cvUploadImage {
    std::string path; // named in the upload's DIME option and in messages
    // The open regular file; null when none could be opened.
    std::shared_ptr<const Descriptor> file;
    uint64_t size = 0;     // the bytes the checksum covers, all the upload sends
    uint32_t checksum = 0; // of those bytes, as the controller computes it
    // Ranges that the check read (offset, bytes), which the upload must send unchanged.
    std::vector<std::pair<uint64_t, std::string>> checkedBytes;
};

enum class cvImageOpening { Opened, CannotOpen, NotRegular };

// Opens the path for reading without waiting (a FIFO or a device never holds
// the run) and keeps it only when fstat on that descriptor shows a regular file.
cvImageOpening openUploadImage(const std::string& path, cvUploadImage& image);

// Reads the open image once, from its start to its end: its size and checksum;
// the file is then ready to be read from its start again.
void measureUploadImage(cvUploadImage& image);

// What the upload streamed, held against the image as it was checked.
class cvStreamCheck {
public:
    explicit cvStreamCheck(const cvUploadImage& image) : image_(image) {}
    // The next bytes of the stream, in file order.
    void add(const char* data, size_t size);
    // The stream was the checked image: as long, the same checksum, the checked ranges unchanged.
    bool matches() const;

private:
    const cvUploadImage& image_;
    uint64_t offset_ = 0;
    uint32_t standard_ = 0; // the running standard CRC-32
    bool checkedUnchanged_ = true;
};
