/*
 * Builds the security header from objects allocated in the SOAP context, which owns them.
 */
#include "protocol/SessionHeader.h"

#include "soapH.h"

namespace {
const char* const TOKEN_ID = "qzcv:QzCvSessionKeyToken";
}

void cvSetSessionHeader(struct soap* soap, const std::string& sessionKey, bool loginRequest)
{
    soap->header = nullptr;
    // Tested before the login flag: a login with an empty key gets no header, and an earlier
    // request's token is already gone.
    if (sessionKey.empty())
        return;
    soap->header = soap_new_SOAP_ENV__Header(soap);
    soap->header->wsse__Security = soap_new__wsse__Security(soap);
    if (loginRequest)
        return;
    _qzcv__QzCvSessionKeyToken* token = soap_new__qzcv__QzCvSessionKeyToken(soap);
    token->wsu__Id = soap_new_std__string(soap);
    *token->wsu__Id = TOKEN_ID;
    token->qzcv__cvSessionKey = sessionKey;
    soap->header->wsse__Security->qzcv__QzCvSessionKeyToken = token;
}
