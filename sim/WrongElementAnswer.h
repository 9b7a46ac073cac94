// Sends an operation's answer with its right content under another body
// element name, as a controller with a mismatched service description would.
#pragma once

#include "soapH.h"

#include <string>

template <class Response>
int answerUnderElement(struct soap* soap, const Response& response, const std::string& element,
                       void (*serialize)(struct soap*, const Response*),
                       int (*put)(struct soap*, const Response*, const char*, const char*))
{
    const std::string tag = "qzcv:" + element;
    soap->header = nullptr;
    soap->encodingStyle = nullptr;
    serialize(soap, &response);
    auto envelope = [&] {
        return soap_envelope_begin_out(soap) || soap_putheader(soap) || soap_body_begin_out(soap) ||
               put(soap, &response, tag.c_str(), "") || soap_body_end_out(soap) || soap_envelope_end_out(soap);
    };
    // The same two passes as the generated code: count the length, then send.
    if (soap_begin_count(soap) || ((soap->mode & SOAP_IO_LENGTH) && envelope()) || soap_end_count(soap) ||
        soap_response(soap, SOAP_OK) || envelope() || soap_end_send(soap))
        return soap->error;
    soap_closesock(soap);
    return SOAP_STOP; // answered: the runtime sends nothing more
}
