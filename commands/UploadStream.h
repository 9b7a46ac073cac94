// Streaming of the firmware image into the upload request: the read
// callback with its progress figures, and the DIME records that carry the
// image after the envelope.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/SessionState.h"
#include "commands/UploadImage.h"

struct soap;

// Size of the image's DIME records: every read asks for this much.
constexpr size_t UPLOAD_RECORD_BYTES = 1024;
// Records per write to the transport: just under 64 KiB with their headers,
// four TLS records. A write is the unit of progress for the exchange's
// time-out and the stall figure, so it stays the size of the runtime's own
// buffer.
constexpr size_t UPLOAD_RECORDS_PER_WRITE = 63;

// Progress of one upload. The read callback finds it through the SOAP
// context's user data and stores the figures in the session.
struct cvUploadMeter {
    cvSessionState* session = nullptr;
    uint64_t total = 0; // bytes handed to the transport so far
    uint64_t fileSize = 0;
    // When the first byte was handed to the transport (cvMonotonicMicroseconds); 0 before.
    int64_t firstByteMicroseconds = 0;
    // Bytes per second the controller takes; -1 while not known yet.
    int32_t rate = -1;

    // One read of `requested` bytes that gave `got`: the percentage as it was
    // before this read, with the last rate, then the read is counted; a short
    // read ends the file at 100 per cent.
    void account(size_t got, size_t requested);
    // The transport took the bytes handed to it: the transfer moves, and the
    // exchange's time-out counts again from now (a stalled upload ends after
    // the session time-out without progress, however long the image). The
    // rate becomes the bytes that left the socket's send queue over the time
    // since the first byte (the queue of a long upload holds megabytes the
    // controller has not taken yet).
    void accepted(struct soap* soap);
    // The rate for `delivered` bytes at `now`: their bytes per second since
    // the first byte, measured in microseconds; -1 (not known yet) within
    // UPLOAD_RATE_SETTLE_MICROSECONDS of the first byte.
    int32_t rateAt(uint64_t delivered, int64_t now) const;
    // The transfer starts (a stall is counted from here) or ends.
    void transferStarts();
    void transferEnds();
};

constexpr int64_t UPLOAD_RATE_SETTLE_MICROSECONDS = 250000;

// Frames the image into its DIME records, many records per write: one
// readv fills the records' data straight from the file between the headers,
// so that the image is copied once on its way to TLS and each write hands TLS
// whole 16 KiB records. Records are UPLOAD_RECORD_BYTES long (chunk flag
// set), the last one shorter, possibly empty, with the message-end flag. The
// first record carries an empty media type, an empty id and one option of
// type 0 holding the image's path. No more than the image's checked size is
// read, and every byte read is held against the check (`streamedAsChecked`).
class cvImageRecords {
public:
    // `image` must outlive the records.
    explicit cvImageRecords(const cvUploadImage& image);
    // The next records, framed and valid until the next call; empty once the
    // message-end record has been handed out. Every record's read is
    // accounted to `meter` in order. Fewer bytes than asked are taken only at
    // the end of the file or on a read error, and end the image.
    std::string_view next(cvUploadMeter& meter);
    // The message-end record has been handed out.
    bool ended() const { return ended_; }
    // What was handed out is the image as it was checked, whole.
    bool streamedAsChecked() const { return check_.matches(); }
    // `size` bytes right in front of the records `next` handed out last, free
    // to be sent with them; nullptr when there is not that much room.
    char* prefix(size_t size);

private:
    // Where the records start, after the room for a prefix.
    char* records();
    // Where record `index` of the current write has its data.
    char* slot(size_t index);
    // Reads into the data slots until `bytes` are there or the file ends;
    // the bytes read.
    size_t fill(size_t bytes);

    int descriptor_;
    uint64_t left_; // bytes of the checked image not read yet
    cvStreamCheck check_;
    std::string option_; // the first record's option, unpadded
    std::vector<char> buffer_;
    std::vector<iovec> slices_;
    size_t firstData_ = 0; // where the current write's first record has its data
    bool first_ = true;
    bool ended_ = false;
};

// After the envelope record: the envelope's padding, then the image's
// records.
int sendImageRecords(struct soap* soap, cvImageRecords& image);
