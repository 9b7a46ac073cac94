// Streaming of the firmware image into the upload request: the read
// callback with its progress figures, and the DIME records that carry the
// image after the envelope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/SessionState.h"

struct soap;

// Size of the image's DIME records: every read asks for this much.
constexpr size_t UPLOAD_RECORD_BYTES = 1024;

// Progress of one upload. The read callback finds it through the SOAP
// context's user data and stores the figures in the session.
struct cvUploadMeter {
    cvSessionState* session = nullptr;
    uint64_t total = 0; // bytes handed to the transport so far
    uint64_t fileSize = 0;
    int64_t startMicroseconds = 0;

    // One read of `requested` bytes that gave `got`: percentage and bytes per
    // second as they were before this read, then the read is counted; a
    // short read ends the file at 100 per cent.
    void account(size_t got, size_t requested);
    // The transport took the bytes handed to it: the transfer moves, and the
    // exchange's time-out counts again from now (a stalled upload ends after
    // the session time-out without progress, however long the image).
    void accepted(struct soap* soap);
    // The transfer starts (a stall is counted from here) or ends.
    void transferStarts();
    void transferEnds();
};

int64_t microsecondsNow();

// Reads the image in large blocks and hands it out in pieces, without
// copying: one system call per record would cost more than the TLS stream.
class cvImageReader {
public:
    explicit cvImageReader(int descriptor);
    // The next `length` bytes (fewer only at the end of the file or on a read
    // error), valid until the next call.
    std::string_view next(size_t length);

private:
    void fillTo(size_t length);

    int descriptor_;
    std::vector<char> block_;
    size_t begin_ = 0;
    size_t end_ = 0;
};

// The read callback: the next `length` bytes of the image, and the progress
// updated.
std::string_view uploadRead(struct soap* soap, cvImageReader& image, size_t length);

// After the envelope record: the envelope's padding, then the image in
// records of UPLOAD_RECORD_BYTES (chunk flag set), the last one shorter,
// possibly empty, with the message-end flag. The first record carries an
// empty media type, an empty id and one option of type 0 holding `path`.
int sendImageRecords(struct soap* soap, cvImageReader& image, const std::string& path);
