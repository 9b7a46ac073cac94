#include "protocol/ClientContext.h"

#include "protocol/DecodeLimits.h"
#include "protocol/ExchangeDeadline.h"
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
    // The exchange's own sends and receives wait against its deadline; the
    // runtime's per-operation time-outs are left to its own waits.
    soap->send_timeout = CV_CONNECT_TIMEOUT_SECONDS;
    soap->recv_timeout = CV_CONNECT_TIMEOUT_SECONDS;
    cvApplyDecodeLimits(soap);
    if (cvBoundExchanges(soap, sessionTimeoutSeconds) != SOAP_OK || cvBoundAnnouncedLengths(soap) != SOAP_OK) {
        cvFreeContext(soap);
        return nullptr;
    }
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
