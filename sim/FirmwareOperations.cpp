// Upload and flash of the emulated controller.
#include "sim/EmuLog.h"
#include "sim/FaultAnswers.h"
#include "sim/ImageVersion.h"
#include "sim/ServiceRequest.h"

#include "soapH.h"

namespace {

// Gives the checksum as decimal text: the true one, the scenario's own text, or the complement. A
// checksum of 0 would be complemented to "4294967295".
std::string crcAnswer(const ServiceRequest& request, uint32_t checksum)
{
    const FaultSpec* wrong = request.wrongCrc();
    if (wrong == nullptr)
        return std::to_string(checksum);
    // By default the standard CRC-32, which differs from the client's by the final complement.
    return wrong->crc32.empty() ? std::to_string(~checksum) : wrong->crc32;
}

template <class Response>
int flash(struct soap* soap, const char* operation, const std::string& token, Response& response,
          void (*serialize)(struct soap*, const Response*),
          int (*put)(struct soap*, const Response*, const char*, const char*))
{
    // Shared by both flash operations, which differ only in their response type and its two gSOAP
    // functions. The call blocks its thread until the flash may be answered.
    ServiceRequest request(soap, operation);
    if (request.refusal() != 0)
        return request.refusal();
    EmulatorState& s = request.state();
    if (s.enclosure.roleOf(s.enclosure.answeringBay()) != ROLE_ACTIVE)
        return request.fail(EMU_ERROR_NOT_ACTIVE, "Firmware can be flashed only through the Active controller.");
    std::string path;
    if (!s.uploads.pathOf(token, path))
        return request.fail(EMU_ERROR_UNKNOWN_TOKEN, "Unknown file token.");
    int versionCode = 0;
    // The image is read before start(), so a file that is not an image never claims the enclosure
    // or uses up a flash number.
    if (readImageVersionCode(path, versionCode) != 0)
        return request.fail(EMU_ERROR_NOT_AN_IMAGE, "The file is not a firmware image.");
    // A version code of 0 means the image carries no version; the empty string then leaves the
    // controllers at the versions they have.
    const uint64_t id = s.flash.start(versionCode > 0 ? versionText(versionCode) : std::string());
    // Flash numbers begin at 1, which leaves 0 free to mean that another flash holds the
    // enclosure.
    if (id == 0)
        return request.fail(EMU_ERROR_FLASH_RUNNING, "A firmware update is already in progress.");
    // The answer waits for the end of the Active flash, as on the device,
    // and the reboot for the answer.
    connectionOf(soap).flashAnswered = id;
    // Released when FlashSequence::run() raises its answerable mark, just after the reboot event.
    // False means the emulator is stopping, so the client gets a closed connection instead of
    // "OK".
    if (!s.flash.waitUntilAnswerable(id))
        return dropConnection(soap);
    response.returnCodeOk = "OK";
    return request.answer(response, serialize, put);
}

} // namespace

int qzcv__uploadFile(struct soap* soap, qzcv__fileType fileType, xsd__base64Binary,
                     qzcv__uploadFileResponseType& response)
{
    // The file's bytes are taken from the connection's upload writer; the unnamed base64 parameter
    // is not read.
    Connection& connection = connectionOf(soap);
    ServiceRequest request(soap, "uploadFile");
    if (request.refusal() != 0)
        return request.refusal();
    EmulatorState& s = request.state();
    if (!connection.upload) // no attachment arrived: an empty file
        connection.upload = s.uploads.begin(s.scenario.maxUploadBytes);
    // Covers both a writer that could not be created and one that failed while the bytes came in.
    if (!connection.upload || connection.upload->failed())
        return request.fail(EMU_ERROR_UPLOAD_REFUSED, "The file could not be stored.");
    UploadWriter& upload = *connection.upload;
    const uint32_t checksum = upload.checksum();
    emuLog("uploadFile: " + std::to_string(upload.total()) + " bytes, crc32 " + std::to_string(checksum));
    // The optional file type is echoed from memory that belongs to the soap context.
    response.fileType = static_cast<qzcv__fileType*>(soap_malloc(soap, sizeof(qzcv__fileType)));
    *response.fileType = fileType;
    response.returnCodeOk = "OK";
    // The token stands for the stored file: flash() later turns it back into a path with pathOf().
    response.cvFileToken = s.uploads.keep(upload);
    // Only the answer can carry a wrong CRC; the log line above shows the true checksum, which
    // helps when comparing the two.
    response.crc32 = crcAnswer(request, checksum);
    return request.answer(response, soap_serialize_qzcv__uploadFileResponseType, soap_put_qzcv__uploadFileResponseType);
}

// The unnamed flag is ignored, so the flash runs the same whatever the client sends for it.
int qzcv__flashCvRom(struct soap* soap, std::string cvFileToken, bool, qzcv__flashCvRomResponse& response)
{
    return flash(soap, "flashCvRom", cvFileToken, response, soap_serialize_qzcv__flashCvRomResponse,
                 soap_put_qzcv__flashCvRomResponse);
}

// Follows the same path as flashCvRom; both unnamed flags are ignored.
int qzcv__flashCvRomEnhanced(struct soap* soap, std::string cvFileToken, bool, bool,
                             qzcv__flashCvRomEnhancedResponse& response)
{
    return flash(soap, "flashCvRomEnhanced", cvFileToken, response, soap_serialize_qzcv__flashCvRomEnhancedResponse,
                 soap_put_qzcv__flashCvRomEnhancedResponse);
}
