#include "commands/FaultStatus.h"

#include "protocol/Fault.h"
#include "protocol/Tls.h"

void mapFailure(const struct soap* soap, cvCommandOutcome& outcome)
{
    const std::string caFileProblem = cvTlsCaFileProblem(soap);
    if (!caFileProblem.empty()) {
        outcome.status = STATUS_CA_FILE_UNUSABLE;
        outcome.errorText = caFileProblem;
        return;
    }
    const std::string unverified = cvTlsVerificationFailure(soap);
    if (!unverified.empty()) {
        outcome.status = STATUS_IDENTITY_UNVERIFIED;
        outcome.errorText = unverified;
        return;
    }
    const cvFault fault = cvClassifyFault(soap);
    switch (fault.kind) {
    case cvFaultCase::NoFaultInformation:
        outcome.status = STATUS_EXCHANGE_BROKEN;
        break;
    case cvFaultCase::NoDetail:
        outcome.status = STATUS_NOT_LOGGED_IN;
        outcome.sessionKey = std::string();
        break;
    case cvFaultCase::ControllerFault:
        outcome.status = fault.errorCode > 0 ? fault.errorCode : STATUS_COMMAND_FAILED;
        outcome.errorText = fault.errorText;
        break;
    case cvFaultCase::UnknownDetail:
        outcome.status = STATUS_UNREACHABLE;
        break;
    case cvFaultCase::EmptyDetail:
        outcome.status = STATUS_EMPTY_DETAIL;
        break;
    }
}
