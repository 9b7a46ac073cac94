/*
 * Carries out login and flash and puts what they change in the session into the command's outcome.
 * Login hands the fresh key to its two follow-up calls itself, because the session values in the
 * job were taken before that key existed; flash sends the key from those values. A failed exchange
 * maps its own status, so neither function sets one on failure.
 */
#include "commands/SoapCommands.h"
#include "protocol/Convert.h"

// All or nothing: the key is kept only when the controller also answers
// "getCvId" and "getCvStatus" with it.
void runLogin(cvCommandRun& run)
{
    const cvSoapRequest& request = run.job.request;
    qzcv__userLogInResponse login;
    if (!run.exchange("userLogIn", run.job.inputs.sessionKey, true, [&](struct soap* soap, const char* endpoint) {
            return soap_call_qzcv__userLogIn(soap, endpoint, "", request.userName, request.password, login);
        })) {
        run.outcome.sessionKey = std::string();
        return;
    }
    const std::string sessionKey = cvSessionKey(login);
    run.outcome.sessionKey = sessionKey;

    qzcv__getCvIdResponse identity;
    if (run.exchange("getCvId", sessionKey, false, [&](struct soap* soap, const char* endpoint) {
            return soap_call_qzcv__getCvId(soap, endpoint, "", identity);
        })) {
        // The identity answer picks the bay for the status call below; the bay in the job's inputs
        // is not consulted.
        const int bay = cvWidenByte(identity.cvId);
        run.outcome.bay = bay;
        qzcv__getCvStatusResponse status;
        if (run.exchange("getCvStatus", sessionKey, false, [&](struct soap* soap, const char* endpoint) {
                return soap_call_qzcv__getCvStatus(soap, endpoint, "", bay, status);
            })) {
            run.outcome.subscribed = false;
            run.outcome.status = 0;
            return;
        }
    }
    // Reached when either follow-up call failed: the key is withdrawn, while the status mapped by
    // exchange stays.
    run.outcome.sessionKey = std::string();
}

// A flash ends the session: the controller reboots when it is done.
void runFlash(cvCommandRun& run)
{
    const cvSoapRequest& request = run.job.request;
    bool flashed;
    if (request.enhanced) {
        qzcv__flashCvRomEnhancedResponse answer;
        flashed = run.exchange("flashCvRomEnhanced", [&](struct soap* soap, const char* endpoint) {
            return soap_call_qzcv__flashCvRomEnhanced(soap, endpoint, "", request.fileToken, true, true, answer);
        });
    } else {
        qzcv__flashCvRomResponse answer;
        flashed = run.exchange("flashCvRom", [&](struct soap* soap, const char* endpoint) {
            return soap_call_qzcv__flashCvRom(soap, endpoint, "", request.fileToken, true, answer);
        });
    }
    // On failure the outcome's key and subscription are left untouched here.
    if (!flashed)
        return;
    run.outcome.status = 0;
    run.outcome.sessionKey = std::string();
    run.outcome.subscribed = false;
}
