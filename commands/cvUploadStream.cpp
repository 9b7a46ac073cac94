/*
 * Sends an image as DIME records through the runtime's own buffered sends, one record at a time.
 * sendImageRecords pulls each record's data with uploadRead, which takes it from cvImageReader's
 * block buffer and counts it in the upload meter found through the context. sendRecord then writes
 * header, options and data, each part padded to 4 bytes. The first short read marks the last
 * record, and cancellation is looked at between records.
 */
#include "commands/cvUploadStream.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "commands/cvSoapContext.h"

namespace {

constexpr unsigned char DIME_VERSION = 0x08;
constexpr unsigned char DIME_MESSAGE_END = 0x02;
constexpr unsigned char DIME_CHUNK = 0x01;
constexpr unsigned char DIME_TYPE_MEDIA = 0x10;
constexpr unsigned char DIME_TYPE_UNCHANGED = 0x00;
constexpr uint16_t DIME_OPTION_PATH = 0;
const char PADDING[4] = {0, 0, 0, 0};
constexpr size_t READ_BLOCK_BYTES = 64 * 1024;

int32_t clampToInt32(uint64_t value)
{
    return static_cast<int32_t>(std::min<uint64_t>(value, std::numeric_limits<int32_t>::max()));
}

size_t paddingFor(uint64_t length)
{
    return static_cast<size_t>((4 - length % 4) % 4);
}

void putBigEndian(unsigned char* out, uint64_t value, int bytes)
{
    // Writes the lowest byte last: 300 in 2 bytes becomes 01 2C.
    for (int index = bytes - 1; index >= 0; --index) {
        out[index] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

int sendPadded(struct soap* soap, const char* data, size_t length)
{
    if (soap_send_raw(soap, data, length) != SOAP_OK)
        return soap->error;
    return soap_send_raw(soap, PADDING, paddingFor(length));
}

int sendRecord(struct soap* soap, unsigned char flags, unsigned char typeFormat, const std::string& options,
               const char* data, size_t length)
{
    unsigned char header[12] = {};
    header[0] = static_cast<unsigned char>(DIME_VERSION | flags);
    header[1] = typeFormat;
    // Both length fields give the unpadded sizes; sendPadded adds the padding after each part.
    // Options of 11 bytes are announced as 11 and take up 12.
    putBigEndian(header + 2, options.size(), 2);
    // id and type lengths stay 0
    putBigEndian(header + 8, length, 4);
    if (soap_send_raw(soap, reinterpret_cast<const char*>(header), sizeof header) != SOAP_OK)
        return soap->error;
    if (!options.empty() && sendPadded(soap, options.data(), options.size()) != SOAP_OK)
        return soap->error;
    return sendPadded(soap, data, length);
}

std::string pathOption(const std::string& path)
{
    unsigned char head[4];
    putBigEndian(head, DIME_OPTION_PATH, 2);
    putBigEndian(head + 2, path.size(), 2);
    return std::string(reinterpret_cast<const char*>(head), sizeof head) + path;
}

} // namespace

cvImageReader::cvImageReader(int descriptor) : descriptor_(descriptor), block_(READ_BLOCK_BYTES) {}

bool cvImageReader::refill()
{
    for (;;) {
        const ssize_t count = ::read(descriptor_, block_.data(), block_.size());
        if (count < 0 && errno == EINTR)
            continue;
        // Reached at the end of the file and on an error as well, leaving the block empty, so
        // read() stops with what it has.
        begin_ = 0;
        end_ = count > 0 ? static_cast<size_t>(count) : 0;
        return end_ > 0;
    }
}

size_t cvImageReader::read(char* out, size_t length)
{
    size_t got = 0;
    while (got < length) {
        // Refills only when the block is used up, so one request can span two blocks. The result
        // is shorter than `length` only when a refill brings nothing.
        if (begin_ == end_ && !refill())
            break;
        const size_t piece = std::min(length - got, end_ - begin_);
        std::copy(block_.data() + begin_, block_.data() + begin_ + piece, out + got);
        begin_ += piece;
        got += piece;
    }
    return got;
}

int64_t microsecondsNow()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

void cvUploadMeter::account(size_t got, size_t requested)
{
    // Worked out before this read is added. The division by a hundredth of the size is avoided for
    // files up to 100 bytes, which show 0 until their short read.
    const uint64_t percentage = fileSize <= 100 ? 0 : total / (fileSize / 100);
    const int64_t elapsed = microsecondsNow() - startMicroseconds;
    // Counts whole seconds: 3000000 bytes after 2.5 seconds give 3000000 / 2 = 1500000. Up to one
    // second the total itself stands as the rate, so there is no division by 0.
    const uint64_t rate = elapsed <= 1000000 ? total : total / static_cast<uint64_t>(elapsed / 1000000);
    session->setUploadFigures(clampToInt32(percentage), clampToInt32(rate));
    total += got;
    if (got < requested)
        session->setUploadPercentage(100);
}

size_t uploadRead(struct soap* soap, cvImageReader& image, char* buffer, size_t length)
{
    const size_t got = image.read(buffer, length);
    contextData(soap).upload->account(got, length);
    return got;
}

int sendImageRecords(struct soap* soap, cvImageReader& image, const std::string& path)
{
    // The envelope record's data is followed by its padding to 4 bytes.
    if (soap_send_raw(soap, PADDING, paddingFor(soap->dime.size)) != SOAP_OK)
        return soap->error;
    const cvWorkerControl& control = *contextData(soap).control;
    const std::string firstOptions = pathOption(path);
    char chunk[UPLOAD_RECORD_BYTES];
    for (bool first = true;; first = false) {
        const size_t got = uploadRead(soap, image, chunk, sizeof chunk);
        // An image whose length is an exact multiple of the record size therefore ends with an
        // empty record that carries the message-end flag.
        const bool last = got < sizeof chunk;
        const unsigned char flags = last ? DIME_MESSAGE_END : DIME_CHUNK;
        // Only the first record names the media type format and carries the path; the following
        // chunks are marked as unchanged in type.
        if (sendRecord(soap, flags, first ? DIME_TYPE_MEDIA : DIME_TYPE_UNCHANGED,
                       first ? firstOptions : std::string(), chunk, got) != SOAP_OK)
            return soap->error;
        if (last)
            return SOAP_OK;
        // Comes after the check for the last record, so a completely sent image still returns
        // SOAP_OK. Otherwise the SOAP_EOF error ends the request midway.
        if (control.isCancelled())
            return soap->error = SOAP_EOF;
    }
}
