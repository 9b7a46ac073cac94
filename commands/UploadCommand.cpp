#include <unistd.h>

#include <limits>

#include "commands/SoapCommands.h"
#include "commands/UploadStream.h"
#include "protocol/Convert.h"
#include "protocol/ExchangeDeadline.h"

namespace {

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
    // The image checked before the upload, open since: whatever now bears its name is never read.
    const cvUploadImage& image = run.job.request.image;
    const std::string& path = image.path;
    // The path travels in a DIME option, whose length field has 16 bits.
    if (!image.file || path.size() > std::numeric_limits<uint16_t>::max() ||
        lseek(image.file->get(), 0, SEEK_SET) != 0) {
        run.outcome.errorText = path;
        run.outcome.status = STATUS_FILE_INACCESSIBLE;
        return;
    }
    cvUploadMeter meter;
    meter.session = run.job.session.get();
    meter.fileSize = image.size;
    meter.session->setUploadFigures(0, 0);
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
    cvImageRecords records(image);
    meter.transferStarts();
    const bool answered = run.exchange("uploadFile", [&](struct soap* soap, const char* endpoint) {
        return callUploadFile(soap, endpoint, request, records, answer);
    });
    meter.transferEnds();
    run.context.data().upload = nullptr;
    if (!answered)
        return;
    // Bytes other than those checked reached the controller: they must never be flashed.
    if (!records.streamedAsChecked()) {
        run.outcome.errorText = path;
        run.outcome.status = STATUS_IMAGE_CHANGED;
        return;
    }
    if (cvCrc32FromText(answer.crc32) != image.checksum) {
        run.outcome.status = STATUS_CHECKSUM_MISMATCH;
        return;
    }
    run.job.results.text = answer.cvFileToken;
    run.outcome.succeed();
}
