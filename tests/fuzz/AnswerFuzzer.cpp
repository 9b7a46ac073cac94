// Every answer the client decodes, as the bytes a controller sends: HTTP
// status line and head, body (chunked, compressed, DIME), envelope. The first
// input byte picks the operation; the rest is the answer, received through the
// generated client call on the context a command creates (the client's decode
// limits, attachments refused); only its socket is replaced by the input. A
// decoded answer goes through the conversion the command applies; a failed
// exchange through the fault classification and its status mapping.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzTransport.h"
#include "commands/FaultStatus.h"
#include "commands/SoapContext.h"
#include "protocol/Convert.h"
#include "protocol/SessionHeader.h"
#include "soapH.h"

namespace {

const char* const ENDPOINT = "http://controller/qzcv";
const int BAY = 1;

// One exchange as the command runs it: `keep` takes the answer on success.
template <typename Answer, typename Call, typename Keep> void exchange(struct soap* soap, Call call, Keep keep)
{
    Answer answer;
    if (call(answer) == SOAP_OK) {
        keep(answer);
        return;
    }
    cvCommandOutcome outcome;
    mapFailure(soap, outcome);
}

void decodeAnswer(struct soap* soap, uint8_t operation)
{
    ControllerInfoEntry info;
    ControllerStatusEntry status;
    ControllerNetworkEntry network;
    std::string text;
    int number = 0;
    switch (operation % 13) {
    case 0:
        exchange<qzcv__userLogInResponse>(
            soap, [&](auto& a) { return soap_call_qzcv__userLogIn(soap, ENDPOINT, "", "admin", "admin", a); },
            [&](const auto& a) { text = cvSessionKey(a); });
        break;
    case 1:
        exchange<qzcv__getCvIdResponse>(
            soap, [&](auto& a) { return soap_call_qzcv__getCvId(soap, ENDPOINT, "", a); },
            [&](const auto& a) { number = cvWidenByte(a.cvId); });
        break;
    case 2:
        exchange<qzcv__getCvStatusResponse>(
            soap, [&](auto& a) { return soap_call_qzcv__getCvStatus(soap, ENDPOINT, "", BAY, a); },
            [&](const auto& a) { cvCopyStatus(a.cvStatus, status); });
        break;
    case 3:
        exchange<qzcv__getCvInfoResponse>(
            soap, [&](auto& a) { return soap_call_qzcv__getCvInfo(soap, ENDPOINT, "", BAY, a); },
            [&](const auto& a) { cvCopyInfo(a.cvInfo, info); });
        break;
    case 4:
        exchange<qzcv__getCvNetworkInfoResponse>(
            soap, [&](auto& a) { return soap_call_qzcv__getCvNetworkInfo(soap, ENDPOINT, "", BAY, a); },
            [&](const auto& a) { cvCopyNetwork(a.cvNetworkInfo, network); });
        break;
    case 5:
        exchange<qzcv__getRackNameResponse>(
            soap, [&](auto& a) { return soap_call_qzcv__getRackName(soap, ENDPOINT, "", a); },
            [&](const auto& a) { text = a.rackName; });
        break;
    case 6:
        exchange<qzcv__getSyslogResponse>(
            soap, [&](auto& a) { return soap_call_qzcv__getCvSyslog(soap, ENDPOINT, "", BAY, 65536, a); },
            [&](const auto& a) { text = cvSyslogText(a.syslog); });
        break;
    case 7:
        exchange<qzcv__uploadFileResponseType>(
            soap,
            [&](auto& a) {
                xsd__base64Binary file;
                return soap_call_qzcv__uploadFile(soap, ENDPOINT, "", qzcv__fileType{}, file, a);
            },
            [&](const auto& a) { number = static_cast<int>(cvCrc32FromText(a.crc32)); });
        break;
    case 8:
        exchange<qzcv__flashCvRomResponse>(
            soap, [&](auto& a) { return soap_call_qzcv__flashCvRom(soap, ENDPOINT, "", "1", true, a); },
            [](const auto&) {});
        break;
    case 9:
        exchange<qzcv__flashCvRomEnhancedResponse>(
            soap, [&](auto& a) { return soap_call_qzcv__flashCvRomEnhanced(soap, ENDPOINT, "", "1", true, true, a); },
            [](const auto&) {});
        break;
    case 10:
        exchange<qzcv__eventPid>(
            soap, [&](auto& a) { return soap_call_qzcv__subscribeForEvents(soap, ENDPOINT, "", a); },
            [&](const auto& a) { number = a.pid; });
        break;
    case 11:
        exchange<qzcv__getAllEventsResponse>(
            soap, [&](auto& a) { return soap_call_qzcv__getAllEvents(soap, ENDPOINT, "", 1, true, false, a); },
            [&](const auto& a) { number = static_cast<int>(cvEventsFrom(a.eventInfoArray).size()); });
        break;
    default:
        exchange<qzcv__unSubscribeForEventsResponse>(
            soap, [&](auto& a) { return soap_call_qzcv__unSubscribeForEvents(soap, ENDPOINT, "", 1, a); },
            [](const auto&) {});
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    cvSessionValues inputs;
    inputs.address = "127.0.0.64";
    cvWorkerControl control;
    cvSoapContext context(inputs, control);
    if (context.soap() == nullptr)
        return 0;
    connectToInput(context.soap(), data + 1, size - 1);
    cvSetSessionHeader(context.soap(), "0123456789abcdef0123456789abcdef", data[0] % 13 == 0);
    decodeAnswer(context.soap(), data[0]);
    return 0;
}
