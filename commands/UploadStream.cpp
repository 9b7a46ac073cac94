/*
 * Sends the image as DIME records behind the SOAP envelope and keeps the session's progress
 * figures. sendImageRecords loops: cvImageRecords::next reads and frames one write's worth in a
 * reused buffer, flushRecords hands it to the transport, and cvUploadMeter::accepted restarts the
 * exchange clock and works out the rate. The meter comes from the context's user data and needs
 * its session and file size set beforehand. Each record also passes through the stream check, so
 * streamedAsChecked means something only once the message-end record is out.
 */
#include "commands/UploadStream.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "commands/SoapContext.h"
#include "protocol/ExchangeDeadline.h"

namespace {

constexpr unsigned char DIME_VERSION = 0x08;
constexpr unsigned char DIME_MESSAGE_END = 0x02;
constexpr unsigned char DIME_CHUNK = 0x01;
constexpr unsigned char DIME_TYPE_MEDIA = 0x10;
constexpr unsigned char DIME_TYPE_UNCHANGED = 0x00;
constexpr uint16_t DIME_OPTION_PATH = 0;
const char PADDING[4] = {0, 0, 0, 0};
constexpr size_t RECORD_HEADER_BYTES = 12;
constexpr size_t RECORD_STRIDE = RECORD_HEADER_BYTES + UPLOAD_RECORD_BYTES;
// Room before the records for the HTTP chunk's header, "\r\n" + hex size + "\r\n".
constexpr size_t CHUNK_HEADER_ROOM = 24;

int32_t clampToInt32(uint64_t value)
{
    return static_cast<int32_t>(std::min<uint64_t>(value, std::numeric_limits<int32_t>::max()));
}

size_t paddingFor(uint64_t length)
{
    // Length 5 needs 3 bytes of padding, length 8 none.
    return static_cast<size_t>((4 - length % 4) % 4);
}

void putBigEndian(unsigned char* out, uint64_t value, int bytes)
{
    // Filled from the last byte backwards: 1024 in 4 bytes becomes 00 00 04 00. Bits that do not
    // fit in `bytes` are dropped.
    for (int index = bytes - 1; index >= 0; --index) {
        out[index] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

void putRecordHeader(char* out, unsigned char flags, unsigned char typeFormat, size_t optionsLength, size_t dataLength)
{
    auto* header = reinterpret_cast<unsigned char*>(out);
    std::fill(header, header + RECORD_HEADER_BYTES, 0);
    header[0] = static_cast<unsigned char>(DIME_VERSION | flags);
    header[1] = typeFormat;
    putBigEndian(header + 2, optionsLength, 2);
    // id and type lengths stay 0
    putBigEndian(header + 8, dataLength, 4);
}

std::string pathOption(const std::string& path)
{
    // Two bytes of type, two of length, then the path. A path of 7 characters gives an option of
    // 11 bytes, which goes out with 1 byte of padding that the record header's options length
    // leaves out.
    unsigned char head[4];
    putBigEndian(head, DIME_OPTION_PATH, 2);
    putBigEndian(head + 2, path.size(), 2);
    return std::string(reinterpret_cast<const char*>(head), sizeof head) + path;
}

} // namespace

cvImageRecords::cvImageRecords(const cvUploadImage& image)
    : descriptor_(image.file ? image.file->get() : -1), left_(image.size), check_(image),
      option_(pathOption(image.path))
{
    // Sized once for the largest write, the first one, which alone carries the option: 24 + 63 *
    // 1036 bytes plus the padded option. A short last record and its padding still fit within one
    // stride.
    buffer_.resize(CHUNK_HEADER_ROOM + UPLOAD_RECORDS_PER_WRITE * RECORD_STRIDE + option_.size() +
                   paddingFor(option_.size()));
    slices_.reserve(UPLOAD_RECORDS_PER_WRITE);
}

char* cvImageRecords::records()
{
    return buffer_.data() + CHUNK_HEADER_ROOM;
}

char* cvImageRecords::slot(size_t index)
{
    // The 12 bytes before each slot belong to that record's header, which directly follows the
    // 1024 data bytes of the record before it.
    return records() + firstData_ + index * RECORD_STRIDE;
}

char* cvImageRecords::prefix(size_t size)
{
    return size <= CHUNK_HEADER_ROOM ? records() - size : nullptr;
}

size_t cvImageRecords::fill(size_t bytes)
{
    // Bytes the file gained after the check are not the image: they are left out.
    bytes = static_cast<size_t>(std::min<uint64_t>(bytes, left_));
    size_t done = 0;
    while (done < bytes) {
        slices_.clear();
        const size_t record = done / UPLOAD_RECORD_BYTES;
        const size_t inside = done % UPLOAD_RECORD_BYTES;
        // After a partial readv the slices are rebuilt from where it stopped. With 1500 bytes
        // done, the first slice begins 476 bytes into record 1 and takes the 548 that remain
        // there.
        for (size_t index = record; index * UPLOAD_RECORD_BYTES < bytes; ++index) {
            const size_t skip = index == record ? inside : 0;
            const size_t end = std::min(bytes, (index + 1) * UPLOAD_RECORD_BYTES);
            slices_.push_back({slot(index) + skip, end - index * UPLOAD_RECORD_BYTES - skip});
        }
        const ssize_t count = ::readv(descriptor_, slices_.data(), static_cast<int>(slices_.size()));
        if (count < 0 && errno == EINTR)
            continue;
        // End of file and a read error are treated alike: the caller sees fewer bytes than it
        // asked for and ends the image.
        if (count <= 0)
            break;
        done += static_cast<size_t>(count);
    }
    left_ -= done;
    return done;
}

std::string_view cvImageRecords::next(cvUploadMeter& meter)
{
    if (ended_)
        return std::string_view();
    const size_t optionSpace = first_ ? option_.size() + paddingFor(option_.size()) : 0;
    // Must be set before fill(), because slot() places the data by it. Later writes have no
    // option, so their first data moves up to right behind the header.
    firstData_ = RECORD_HEADER_BYTES + optionSpace;
    const size_t got = fill(UPLOAD_RECORDS_PER_WRITE * UPLOAD_RECORD_BYTES);
    size_t end = 0;
    for (size_t index = 0; index < UPLOAD_RECORDS_PER_WRITE && !ended_; ++index) {
        // 2500 bytes read give records of 1024, 1024 and 452, the last one ending the message.
        // Exactly 2048 bytes give two full records and an empty one, since only a record shorter
        // than 1024 can end it.
        const size_t size = std::min(UPLOAD_RECORD_BYTES, got - std::min(got, index * UPLOAD_RECORD_BYTES));
        meter.account(size, UPLOAD_RECORD_BYTES);
        ended_ = size < UPLOAD_RECORD_BYTES;
        const unsigned char flags = ended_ ? DIME_MESSAGE_END : DIME_CHUNK;
        char* data = slot(index);
        check_.add(data, size);
        if (first_ && index == 0) {
            // The option lies between this header and its data, so the header goes to the start of
            // the records rather than 12 bytes before the data.
            putRecordHeader(records(), flags, DIME_TYPE_MEDIA, option_.size(), size);
            std::copy(option_.begin(), option_.end(), records() + RECORD_HEADER_BYTES);
            std::fill(records() + RECORD_HEADER_BYTES + option_.size(), data, 0);
        } else {
            putRecordHeader(data - RECORD_HEADER_BYTES, flags, DIME_TYPE_UNCHANGED, 0, size);
        }
        // A full record needs no padding, so this never reaches into the next record's header.
        std::fill(data + size, data + size + paddingFor(size), 0);
        end = static_cast<size_t>(data - records()) + size + paddingFor(size);
    }
    first_ = false;
    return std::string_view(records(), end);
}

void cvUploadMeter::account(size_t got, size_t requested)
{
    // A file of 5000 bytes with 1024 counted gives 1024 / 50 = 20. Files up to 100 bytes stay at 0
    // until their short read, which also keeps the divisor from being 0.
    const uint64_t percentage = fileSize <= 100 ? 0 : total / (fileSize / 100);
    if (firstByteMicroseconds == 0)
        firstByteMicroseconds = cvMonotonicMicroseconds();
    session->setUploadFigures(clampToInt32(percentage), rate);
    total += got;
    if (got < requested)
        session->setUploadPercentage(100);
}

int32_t cvUploadMeter::rateAt(uint64_t delivered, int64_t now) const
{
    const int64_t elapsed = now - firstByteMicroseconds;
    if (firstByteMicroseconds == 0 || elapsed < UPLOAD_RATE_SETTLE_MICROSECONDS)
        return -1;
    // Multiplied before dividing to keep the precision: 500000 bytes in 2000000 microseconds give
    // 250000 per second. The settle check above has already ruled out an elapsed time of 0.
    return clampToInt32(delivered * 1000000 / static_cast<uint64_t>(elapsed));
}

void cvUploadMeter::accepted(struct soap* soap)
{
    const int64_t now = cvMonotonicMicroseconds();
    cvRestartExchangeClock(soap);
    session->setUploadLastAccepted(now);
    int queued = 0;
    // Without a usable queue length, everything handed over counts as delivered.
    if (ioctl(soap->socket, SIOCOUTQ, &queued) != 0 || queued < 0)
        queued = 0;
    // The queue also holds headers and other framing that `total` does not count, so it can be the
    // larger of the two; the min stops the unsigned subtraction from wrapping.
    rate = rateAt(total - std::min<uint64_t>(total, static_cast<uint64_t>(queued)), now);
}

void cvUploadMeter::transferStarts()
{
    session->setUploadLastAccepted(cvMonotonicMicroseconds());
}

void cvUploadMeter::transferEnds()
{
    session->setUploadLastAccepted(0);
}

namespace {

// What soap_flush_raw sends, in one transfer: a chunked body's chunk header
// goes in front of the records instead of through a write (and a TLS record)
// of its own, once per write of records.
int flushRecords(struct soap* soap, cvImageRecords& image, std::string_view records)
{
    if ((soap->mode & SOAP_IO) != SOAP_IO_CHUNK)
        return soap_flush_raw(soap, records.data(), records.size());
    char header[CHUNK_HEADER_ROOM];
    const int length =
        std::snprintf(header, sizeof header, &"\r\n%zX\r\n"[soap->chunksize != 0 ? 0 : 2], records.size());
    char* start = length > 0 ? image.prefix(static_cast<size_t>(length)) : nullptr;
    if (start == nullptr)
        return soap_flush_raw(soap, records.data(), records.size());
    std::copy(header, header + length, start);
    // Keeps the runtime's count in step with this direct send: once it is not 0, the next chunk
    // header starts with the line break that ends this chunk.
    soap->chunksize += records.size();
    return soap->error = soap->fsend(soap, start, static_cast<size_t>(length) + records.size());
}

} // namespace

int sendImageRecords(struct soap* soap, cvImageRecords& image)
{
    // The envelope record's data is followed by its padding to 4 bytes; what
    // the runtime holds goes out before the records.
    if (soap_send_raw(soap, PADDING, paddingFor(soap->dime.size)) != SOAP_OK || soap_flush(soap) != SOAP_OK)
        return soap->error;
    const cvContextData& data = contextData(soap);
    for (;;) {
        const std::string_view records = image.next(*data.upload);
        if (flushRecords(soap, image, records) != SOAP_OK)
            return soap->error;
        data.upload->accepted(soap);
        // Asked before the cancellation, so an image whose last record has gone out counts as sent
        // even if a cancel arrives at that moment.
        if (image.ended())
            return SOAP_OK;
        if (data.control->isCancelled())
            return soap->error = SOAP_EOF;
    }
}
