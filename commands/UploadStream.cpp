#include "commands/UploadStream.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    for (int index = bytes - 1; index >= 0; --index) {
        out[index] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

int sendPadded(struct soap* soap, const char* data, size_t length)
{
    if (soap_send_raw(soap, data, length) != SOAP_OK)
        return soap->error;
    const size_t padding = paddingFor(length);
    return padding == 0 ? SOAP_OK : soap_send_raw(soap, PADDING, padding);
}

int sendRecord(struct soap* soap, unsigned char flags, unsigned char typeFormat, const std::string& options,
               std::string_view data)
{
    unsigned char header[12] = {};
    header[0] = static_cast<unsigned char>(DIME_VERSION | flags);
    header[1] = typeFormat;
    putBigEndian(header + 2, options.size(), 2);
    // id and type lengths stay 0
    putBigEndian(header + 8, data.size(), 4);
    if (soap_send_raw(soap, reinterpret_cast<const char*>(header), sizeof header) != SOAP_OK)
        return soap->error;
    if (!options.empty() && sendPadded(soap, options.data(), options.size()) != SOAP_OK)
        return soap->error;
    return sendPadded(soap, data.data(), data.size());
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

// Keeps what is left of the block, then reads until `length` bytes are
// there or the file ends.
void cvImageReader::fillTo(size_t length)
{
    std::copy(block_.data() + begin_, block_.data() + end_, block_.data());
    end_ -= begin_;
    begin_ = 0;
    while (end_ < length) {
        const ssize_t count = ::read(descriptor_, block_.data() + end_, block_.size() - end_);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        end_ += static_cast<size_t>(count);
    }
}

std::string_view cvImageReader::next(size_t length)
{
    if (end_ - begin_ < length)
        fillTo(std::min(length, block_.size()));
    const size_t size = std::min(length, end_ - begin_);
    const std::string_view piece(block_.data() + begin_, size);
    begin_ += size;
    return piece;
}

int64_t microsecondsNow()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

void cvUploadMeter::account(size_t got, size_t requested)
{
    const uint64_t percentage = fileSize <= 100 ? 0 : total / (fileSize / 100);
    const int64_t elapsed = microsecondsNow() - startMicroseconds;
    const uint64_t rate = elapsed <= 1000000 ? total : total / static_cast<uint64_t>(elapsed / 1000000);
    session->setUploadFigures(clampToInt32(percentage), clampToInt32(rate));
    total += got;
    if (got < requested)
        session->setUploadPercentage(100);
}

void cvUploadMeter::accepted(struct soap* soap)
{
    cvRestartExchangeClock(soap);
    session->setUploadLastAccepted(cvMonotonicMicroseconds());
}

void cvUploadMeter::transferStarts()
{
    session->setUploadLastAccepted(cvMonotonicMicroseconds());
}

void cvUploadMeter::transferEnds()
{
    session->setUploadLastAccepted(0);
}

std::string_view uploadRead(struct soap* soap, cvImageReader& image, size_t length)
{
    const std::string_view piece = image.next(length);
    contextData(soap).upload->account(piece.size(), length);
    return piece;
}

int sendImageRecords(struct soap* soap, cvImageReader& image, const std::string& path)
{
    // The envelope record's data is followed by its padding to 4 bytes.
    if (soap_send_raw(soap, PADDING, paddingFor(soap->dime.size)) != SOAP_OK)
        return soap->error;
    const cvContextData& data = contextData(soap);
    const std::string firstOptions = pathOption(path);
    for (bool first = true;; first = false) {
        const std::string_view piece = uploadRead(soap, image, UPLOAD_RECORD_BYTES);
        const bool last = piece.size() < UPLOAD_RECORD_BYTES;
        const unsigned char flags = last ? DIME_MESSAGE_END : DIME_CHUNK;
        if (sendRecord(soap, flags, first ? DIME_TYPE_MEDIA : DIME_TYPE_UNCHANGED, first ? firstOptions : std::string(),
                       piece) != SOAP_OK)
            return soap->error;
        data.upload->accepted(soap);
        if (last)
            return SOAP_OK;
        if (data.control->isCancelled())
            return soap->error = SOAP_EOF;
    }
}
