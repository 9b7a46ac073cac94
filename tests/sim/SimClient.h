// A real SOAP client for the emulator tests: the project's client context
// with TLS verified against the test CA, and the session header helper.
#pragma once

#include "protocol/ClientContext.h"
#include "protocol/Endpoint.h"
#include "protocol/Fault.h"
#include "protocol/SessionHeader.h"
#include "protocol/Tls.h"
#include "support/EmulatorProcess.h"

#include "soapH.h"

#include <csignal>
#include <memory>
#include <string>

struct SoapDeleter {
    void operator()(struct soap* soap) const { cvFreeContext(soap); }
};
using SoapPtr = std::unique_ptr<struct soap, SoapDeleter>;

// A client context for one exchange with the emulator at `address`, with the
// session header for `key` (none when empty).
inline SoapPtr simClient(const std::string& address, const std::string& key, int timeoutSeconds = 20)
{
    signal(SIGPIPE, SIG_IGN); // as in the program: a reset connection must not end the test process
    SoapPtr soap(cvNewClientContext(timeoutSeconds));
    cvTlsOptions tls;
    tls.caFile = EmulatorProcess::caFile();
    cvSetupClientTls(soap.get(), tls, address);
    cvSetSessionHeader(soap.get(), key, false);
    return soap;
}

// The session key of a successful login; empty when it failed.
inline std::string simLogin(const std::string& address, const std::string& user, const std::string& password,
                            cvFault* fault = nullptr)
{
    SoapPtr soap = simClient(address, std::string());
    cvSetSessionHeader(soap.get(), "no key yet", true);
    qzcv__userLogInResponse answer;
    if (soap_call_qzcv__userLogIn(soap.get(), cvEndpointUrl(address).c_str(), "", user, password, answer) != SOAP_OK) {
        if (fault != nullptr)
            *fault = cvClassifyFault(soap.get());
        return std::string();
    }
    return answer.qzcv__QzCvSessionKeyToken ? answer.qzcv__QzCvSessionKeyToken->qzcv__cvSessionKey : std::string();
}
