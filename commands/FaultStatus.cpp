/*
 * Sorts a failed exchange into a status, testing for the specific TLS causes before the general
 * fault classification, and records the result in the outcome without touching the session.
 */
#include "commands/FaultStatus.h"

#include "protocol/ConnectionFailure.h"
#include "protocol/Fault.h"
#include "protocol/Tls.h"

#include <string>

void mapFailure(struct soap* soap, cvCommandOutcome& outcome)
{
    // An empty record instead of an unset one: applyTo skips unset fields, and an older failure
    // would stay in the session.
    outcome.connectionFailure = cvConnectionFailure();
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
        cvTlsRejectedCertificate(soap, *outcome.connectionFailure);
        return;
    }
    const cvFault fault = cvClassifyFault(soap);
    switch (fault.kind) {
    case cvFaultCase::NoFaultInformation:
        outcome.status = STATUS_EXCHANGE_BROKEN;
        break;
    case cvFaultCase::NoDetail:
        outcome.status = STATUS_NOT_LOGGED_IN;
        // Set to an empty string, not left unset, so that applyTo really overwrites the old key.
        outcome.sessionKey = std::string();
        break;
    case cvFaultCase::ControllerFault:
        // A controller code of 1002 would otherwise read as STATUS_ALREADY_RUNNING and 0 as
        // success; 1002 becomes 1019 with " (controller error 1002)" after the text.
        if (fault.errorCode >= 1 && fault.errorCode <= 999) {
            outcome.status = fault.errorCode;
            outcome.errorText = fault.errorText;
        } else {
            outcome.status = STATUS_CONTROLLER_FAILURE;
            outcome.errorText = fault.errorText + " (controller error " + std::to_string(fault.errorCode) + ")";
        }
        break;
    case cvFaultCase::UnknownDetail:
        outcome.status = STATUS_UNREACHABLE;
        outcome.connectionFailure = cvDescribeConnectFailure(soap);
        break;
    case cvFaultCase::EmptyDetail:
        outcome.status = STATUS_EMPTY_DETAIL;
        break;
    }
}
