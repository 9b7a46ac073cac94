// The WS-Security header that carries the session key.
#pragma once

#include <string>

struct soap;

// Sets the header of the context's next request: none without a key; an
// empty "wsse:Security" element for the login request; otherwise the
// security element holding the session key token. The runtime drops the
// header when it reads an answer, so call this before every request.
void cvSetSessionHeader(struct soap* soap, const std::string& sessionKey, bool loginRequest);
