/*
 * Ends a request with a SOAP fault, a closed connection, a torn answer or a silence. The fault
 * builders fill soap->fault and return SOAP_FAULT, which leaves the sending to the runtime; they
 * differ only in the detail element. The others act on the socket themselves and return SOAP_STOP,
 * so that the runtime adds no answer of its own. Holding a request ends in dropConnection()
 * whatever ended the wait.
 */
#include "sim/FaultAnswers.h"

#include "sim/Connection.h"
#include "sim/EmulatorState.h"

#include "soapH.h"

#include <openssl/ssl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

// The pause between two looks at the client, the reboot count and the deadline, so each is noticed
// up to about this much late.
constexpr int HOLD_CHECK_MS = 100;

// The result may point into `text`, so it is usable only while that string lives unchanged.
const char* faultString(const std::string& text)
{
    return text.empty() ? "Controller error" : text.c_str();
}

} // namespace

int answerControllerFault(struct soap* soap, int code, const std::string& text, const std::string& operation, int bay)
{
    soap_receiver_fault(soap, faultString(text), nullptr);
    qzcv__faultInfo* info = soap_new_qzcv__faultInfo(soap);
    // An optional element is a pointer here; soap_malloc ties its memory to the soap context,
    // which releases it, so nothing is freed by hand.
    info->errorType = static_cast<qzcv__errorType*>(soap_malloc(soap, sizeof(qzcv__errorType)));
    *info->errorType = qzcv__errorType__DEVICE_USCOREFAILURE;
    info->errorCode = std::to_string(code);
    info->internalErrorCode = std::to_string(code);
    info->operationName = operation;
    info->operationBayNumber = std::to_string(bay);
    info->errorText = text;
    SOAP_ENV__Detail* detail = soap_new_SOAP_ENV__Detail(soap);
    detail->qzcv__faultInfo = info;
    // soap->fault exists only once soap_receiver_fault() has run, so the detail has to be attached
    // after that call.
    soap->fault->SOAP_ENV__Detail = detail;
    return SOAP_FAULT;
}

int answerFaultWithoutDetail(struct soap* soap, const std::string& text)
{
    soap_receiver_fault(soap, faultString(text), nullptr);
    return SOAP_FAULT;
}

int answerEmptyDetailFault(struct soap* soap, const std::string& text)
{
    soap_receiver_fault(soap, faultString(text), nullptr);
    soap->fault->SOAP_ENV__Detail = soap_new_SOAP_ENV__Detail(soap);
    return SOAP_FAULT;
}

int dropConnection(struct soap* soap)
{
    // Without keep-alive the runtime does not wait for another request on this socket. The
    // shutdown ends both directions but leaves the descriptor open for the runtime to close.
    soap->keep_alive = 0;
    shutdown(soap->socket, SHUT_RDWR);
    return SOAP_STOP;
}

int resetMidAnswer(struct soap* soap)
{
    // The chunk size is hexadecimal: 200 announces 512 bytes, but only 57 follow, so the client is
    // still inside the chunk when the reset comes.
    static const char head[] = "HTTP/1.1 200 OK\r\n"
                               "Content-Type: application/soap+xml; charset=utf-8\r\n"
                               "Transfer-Encoding: chunked\r\n\r\n"
                               "200\r\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope";
    // One less than the array's size leaves out the terminating zero.
    soap->fsend(soap, head, sizeof head - 1);
    // No close_notify at the close: the client must meet the reset, not an orderly end.
    if (soap->ssl != nullptr)
        SSL_set_quiet_shutdown(soap->ssl, 1);
    // Closed with a zero linger time, the socket is reset at once; its
    // number is kept by an empty file for the runtime to close later.
    const linger abort = {1, 0};
    setsockopt(soap->socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    const int placeholder = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (placeholder >= 0) {
        // dup2 closes the socket as it replaces it, and this close is what triggers the reset.
        dup2(placeholder, soap->socket);
        close(placeholder);
    }
    soap->keep_alive = 0;
    return SOAP_STOP;
}

int holdWithoutAnswer(struct soap* soap, EmulatorState& state, int holdMs)
{
    // Comparing counts rather than a "rebooting" state also catches a reboot that begins and ends
    // between two checks.
    const uint64_t reboots = state.enclosure.rebootCount();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(holdMs);
    while (!clientGone(soap) && state.enclosure.rebootCount() == reboots) {
        // With holdMs 0 the deadline has passed from the start, so it is looked at only for
        // positive values. A hold of 250 ms ends at the check near 300 ms.
        if (holdMs > 0 && std::chrono::steady_clock::now() >= deadline)
            break;
        if (!state.stop.sleepFor(HOLD_CHECK_MS))
            break;
    }
    return dropConnection(soap);
}
