#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "commands/FileChecksum.h"
#include "commands/SoapCommands.h"
#include "commands/UploadStream.h"
#include "protocol/Convert.h"
#include "protocol/Descriptor.h"
#include "protocol/ExchangeDeadline.h"

namespace {

// Closes the image when the command ends.
class OpenImage {
public:
    explicit OpenImage(const std::string& path) : descriptor_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

    // The image's size, or -1 when it is not an open regular file (a device
    // or a pipe would never end).
    off_t regularSize() const
    {
        struct stat status;
        if (!descriptor_.valid() || fstat(descriptor_.get(), &status) != 0 || !S_ISREG(status.st_mode))
            return -1;
        return status.st_size;
    }
    int descriptor() const { return descriptor_.get(); }

private:
    Descriptor descriptor_;
};

// The generated call, with the image's records sent by us between the
// envelope and the end of the message: the runtime's own streaming would cut
// the image into 2048-byte records.
int callUploadFile(struct soap* soap, const char* endpoint, struct qzcv__uploadFile& request, cvImageRecords& image,
                   qzcv__uploadFileResponseType& answer)
{
    soap_begin(soap);
    soap_set_version(soap, 2);
    soap->encodingStyle = nullptr;
    soap_set_dime(soap);
    soap_serializeheader(soap);
    soap_serialize_qzcv__uploadFile(soap, &request);
    if (soap_begin_count(soap))
        return soap->error;
    // The DIME header of the envelope needs its length: count it first.
    if ((soap->mode & SOAP_IO_LENGTH) &&
        (soap_envelope_begin_out(soap) || soap_putheader(soap) || soap_body_begin_out(soap) ||
         soap_put_qzcv__uploadFile(soap, &request, "qzcv:uploadFile", "") || soap_body_end_out(soap) ||
         soap_envelope_end_out(soap)))
        return soap->error;
    if (soap_end_count(soap))
        return soap->error;
    if (soap_connect(soap, endpoint, "") || soap_envelope_begin_out(soap) || soap_putheader(soap) ||
        soap_body_begin_out(soap) || soap_put_qzcv__uploadFile(soap, &request, "qzcv:uploadFile", "") ||
        soap_body_end_out(soap) || soap_envelope_end_out(soap) || sendImageRecords(soap, image))
        return soap_closesock(soap);
    // The records are sent: the runtime must neither send its queued
    // attachment nor pad the message again.
    soap->dime.first = nullptr;
    soap->dime.last = nullptr;
    soap->mode &= ~SOAP_ENC_DIME;
    if (soap_end_send(soap))
        return soap_closesock(soap);
    // The controller checks the whole image before it answers: the answer
    // gets the full time-out.
    contextData(soap).upload->transferEnds();
    cvRestartExchangeClock(soap);
    return soap_recv_qzcv__uploadFile(soap, answer);
}

} // namespace

void runUpload(cvCommandRun& run)
{
    const std::string& path = run.job.request.fileName;
    OpenImage image(path);
    const off_t size = image.regularSize();
    // The path travels in a DIME option, whose length field has 16 bits.
    if (size < 0 || path.size() > std::numeric_limits<uint16_t>::max()) {
        run.outcome.errorText = path;
        run.outcome.status = STATUS_FILE_INACCESSIBLE;
        return;
    }
    cvUploadMeter meter;
    meter.session = run.job.session.get();
    meter.fileSize = static_cast<uint64_t>(size);
    meter.session->setUploadFigures(0, 0);
    // Taken before the checksum pass, so the rate includes it.
    meter.startMicroseconds = microsecondsNow();
    const uint32_t checksum = descriptorChecksum(image.descriptor());
    if (lseek(image.descriptor(), 0, SEEK_SET) != 0) {
        run.outcome.errorText = path;
        run.outcome.status = STATUS_FILE_INACCESSIBLE;
        return;
    }
    run.context.data().upload = &meter;

    struct qzcv__uploadFile request;
    request.fileType = static_cast<qzcv__fileType>(run.job.request.fileType);
    // Only the reference goes into the envelope: an empty attachment id.
    request.file.__ptr = reinterpret_cast<unsigned char*>(const_cast<char*>(path.c_str()));
    request.file.__size = 0;
    request.file.id = const_cast<char*>("");
    request.file.type = const_cast<char*>("");
    request.file.options = nullptr;
    qzcv__uploadFileResponseType answer;
    cvImageRecords records(image.descriptor(), path);
    meter.transferStarts();
    const bool answered = run.exchange([&](struct soap* soap, const char* endpoint) {
        return callUploadFile(soap, endpoint, request, records, answer);
    });
    meter.transferEnds();
    run.context.data().upload = nullptr;
    if (!answered)
        return;
    if (cvCrc32FromText(answer.crc32) != checksum) {
        run.outcome.status = STATUS_CHECKSUM_MISMATCH;
        return;
    }
    run.job.results.text = answer.cvFileToken;
    run.outcome.succeed();
}
