#include "protocol/DecodeLimits.h"

#include "stdsoap2.h"

void cvApplyDecodeLimits(struct soap* soap)
{
    soap->maxlevel = CV_MAX_XML_DEPTH;
    soap->maxlength = CV_MAX_TEXT_BYTES;
    soap->maxoccurs = CV_MAX_REPEATS;
    soap->recv_maxlength = CV_MAX_MESSAGE_BYTES;
}
