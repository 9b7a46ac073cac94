// The controller commands, one family a file, sharing one way to send a
// request with the session header and to map its failure.
#pragma once

#include <string>

#include "commands/FaultStatus.h"
#include "commands/SoapContext.h"
#include "commands/SoapJob.h"
#include "protocol/SessionHeader.h"
#include "soapH.h"

struct cvCommandRun {
    cvSoapJob& job;
    cvSoapContext& context;
    cvWorkerControl& control;
    cvCommandOutcome& outcome;

    struct soap* soap() const { return context.soap(); }

    // Sends one request of `operation` (its name on the wire) with the
    // session header for `sessionKey` (an empty security element for the
    // login); false when it failed or the worker was cancelled before it.
    template <typename Call>
    bool attempt(const char* operation, const std::string& sessionKey, bool loginRequest, Call call)
    {
        if (control.isCancelled() || !context.tlsReady(job.inputs))
            return false;
        cvSetSessionHeader(soap(), sessionKey, loginRequest);
        context.data().operation = operation;
        return call(soap(), context.endpoint()) == SOAP_OK;
    }
    // As attempt, and a failure gives the outcome its mapped status.
    template <typename Call>
    bool exchange(const char* operation, const std::string& sessionKey, bool loginRequest, Call call)
    {
        if (attempt(operation, sessionKey, loginRequest, call))
            return true;
        mapFailure(soap(), outcome);
        return false;
    }
    template <typename Call> bool exchange(const char* operation, Call call)
    {
        return exchange(operation, job.inputs.sessionKey, false, call);
    }
};

// CMD_GET_RACK_NAME, CMD_GET_CV_INFO, CMD_GET_CV_STATUS,
// CMD_GET_CV_NETWORK_INFO, CMD_GET_CV_ID, CMD_GET_SYSLOG
void runInventoryCommand(cvCommandRun& run);
// CMD_LOGIN
void runLogin(cvCommandRun& run);
// CMD_FLASH
void runFlash(cvCommandRun& run);
// CMD_SUBSCRIBE, CMD_UNSUBSCRIBE, CMD_GET_ALL_EVENTS
void runEventCommand(cvCommandRun& run);
// CMD_UPLOAD_FILE
void runUpload(cvCommandRun& run);
