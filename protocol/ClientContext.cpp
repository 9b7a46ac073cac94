#include "protocol/ClientContext.h"

#include "protocol/DecodeLimits.h"
#include "stdsoap2.h"

struct soap* cvNewClientContext(int sessionTimeoutSeconds)
{
    struct soap* soap = soap_new1(SOAP_IO_CHUNK | SOAP_XML_INDENT);
    if (soap == nullptr)
        return nullptr;
    // At once: failures recorded before any answer must use the SOAP 1.2
    // fault layout, where the fault classification looks for them.
    soap_set_version(soap, 2);
    soap->connect_timeout = CV_CONNECT_TIMEOUT_SECONDS;
    soap->send_timeout = sessionTimeoutSeconds;
    soap->recv_timeout = sessionTimeoutSeconds;
    cvApplyDecodeLimits(soap);
    soap->recv_maxlength = CV_MAX_ANSWER_BYTES;
    return soap;
}

void cvFreeContext(struct soap* soap)
{
    if (soap == nullptr)
        return;
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
}
