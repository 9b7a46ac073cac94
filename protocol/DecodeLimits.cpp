#include "protocol/DecodeLimits.h"

#include "protocol/ContextPlugin.h"
#include "stdsoap2.h"

namespace {

const char PLUGIN_ID[] = "cv-announced-length";

struct HeaderParser {
    int (*parse)(struct soap*, const char*, const char*) = nullptr;
};

// The runtime takes an HTTP error answer's body into one buffer of the length
// its head announces, before a byte of it is read and whatever the parser
// returned: a length past the message bound is cut to the bound, so that no
// answer reserves more, and fails the answer.
int parseBoundedHeader(struct soap* soap, const char* key, const char* value)
{
    const int status = cvContextPlugin<HeaderParser>::of(soap, PLUGIN_ID).parse(soap, key, value);
    if (status == SOAP_OK && soap->recv_maxlength != 0 && soap_tag_cmp(key, "Content-Length") == 0 &&
        soap->length > soap->recv_maxlength) {
        soap->length = soap->recv_maxlength;
        return SOAP_LENGTH;
    }
    return status;
}

} // namespace

void cvApplyDecodeLimits(struct soap* soap)
{
    soap->maxlevel = CV_MAX_XML_DEPTH;
    soap->maxlength = CV_MAX_TEXT_BYTES;
    soap->maxoccurs = CV_MAX_REPEATS;
    soap->recv_maxlength = CV_MAX_MESSAGE_BYTES;
}

int cvBoundAnnouncedLengths(struct soap* soap)
{
    HeaderParser original;
    original.parse = soap->fparsehdr;
    if (cvContextPlugin<HeaderParser>::attach(soap, PLUGIN_ID, original) != SOAP_OK)
        return soap->error;
    soap->fparsehdr = parseBoundedHeader;
    return SOAP_OK;
}
