/*
 * Builds a complete HTTP answer up front and plays it back to a gSOAP client through replaced
 * callbacks, recording what the client sends. The context's user pointer leads the static
 * callbacks back to the object that holds the request text and the read position. That position is
 * not rewound, so one object serves one exchange.
 */
#include "protocol/CannedController.h"

#include <algorithm>
#include <cstring>

#include "protocol/ClientContext.h"
#include "stdsoap2.h"

namespace {

const char* const NAMESPACES_12 = " xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
                                  " xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\"";
const char* const NAMESPACES_11 = " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
                                  " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"";
const char* const NAMESPACES_COMMON =
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\""
    " xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\""
    " xmlns:qzcv=\"qzcv.xsd\"";

std::string envelope(const char* soapNamespaces, const std::string& body)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope") + soapNamespaces +
           NAMESPACES_COMMON + "><SOAP-ENV:Body>" + body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
}

CannedController* self(struct soap* soap)
{
    return static_cast<CannedController*>(soap->user);
}

} // namespace

std::string soap12Envelope(const std::string& body)
{
    return envelope(NAMESPACES_12, body);
}

std::string soap11Envelope(const std::string& body)
{
    return envelope(NAMESPACES_11, body);
}

CannedController::CannedController(std::string answerBody, int httpStatus, const std::string& extraHeaders)
    : soap_(cvNewClientContext(900))
{
    // Content-Length counts the body's bytes alone. Each extra header must bring its own CRLF,
    // because the blank line that ends the head follows directly.
    answer_ = "HTTP/1.1 " + std::to_string(httpStatus) + (httpStatus == 200 ? " OK" : " Internal Server Error") +
              "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
              std::to_string(answerBody.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + answerBody;
    // The callbacks receive only the context, so self() depends on this being set before the first
    // call.
    soap_->user = this;
    soap_->fopen = open;
    soap_->fsend = send;
    soap_->frecv = receive;
    soap_->fclose = close;
}

CannedController::~CannedController()
{
    cvFreeContext(soap_);
}

int CannedController::open(struct soap*, const char*, const char*, int)
{
    // Any valid socket number: every use of it goes through the callbacks.
    return 1;
}

int CannedController::send(struct soap* soap, const char* data, size_t length)
{
    self(soap)->request_.append(data, length);
    return SOAP_OK;
}

size_t CannedController::receive(struct soap* soap, char* buffer, size_t length)
{
    CannedController* controller = self(soap);
    // Large answers go out over several calls; after the last byte the count is 0, which the
    // client reads as end of stream.
    const size_t count = std::min(length, controller->answer_.size() - controller->answerOffset_);
    std::memcpy(buffer, controller->answer_.data() + controller->answerOffset_, count);
    controller->answerOffset_ += count;
    return count;
}

int CannedController::close(struct soap* soap)
{
    soap->socket = SOAP_INVALID_SOCKET;
    return SOAP_OK;
}

std::string CannedController::requestXml() const
{
    const size_t bodyStart = request_.find("\r\n\r\n");
    if (bodyStart == std::string::npos)
        return std::string();
    std::string xml;
    size_t at = bodyStart + 4;
    while (at < request_.size()) {
        const size_t lineEnd = request_.find("\r\n", at);
        if (lineEnd == std::string::npos)
            break;
        // The size line is hexadecimal, and stoul throws if it does not start with a number, so
        // the body must be chunked.
        const size_t size = std::stoul(request_.substr(at, lineEnd - at), nullptr, 16);
        if (size == 0)
            break;
        xml.append(request_, lineEnd + 2, size);
        // Skips the data and the CRLF after it: with "1a" at offset 200, lineEnd is 202, the 26
        // data bytes start at 204 and the next size line at 232.
        at = lineEnd + 2 + size + 2;
    }
    return xml;
}
