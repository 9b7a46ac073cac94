/*
 * Runs the commands that read data from the controller. The command code selects a request and a
 * function that copies the needed part of its answer into the job's results; fetch joins the two
 * and marks the outcome as succeeded. When the exchange fails, neither the copy nor succeed takes
 * place, so the results are not marked ready.
 */
#include "commands/SoapCommands.h"
#include "protocol/Convert.h"

namespace {

// One request; on success `keep` takes what the caller needs from the answer.
template <typename Answer, typename Call, typename Keep>
void fetch(cvCommandRun& run, const char* operation, Call call, Keep keep)
{
    // Lives for this call alone, so keep has to copy out what should last.
    Answer answer;
    if (run.exchange(operation,
                     [&](struct soap* soap, const char* endpoint) { return call(soap, endpoint, answer); })) {
        // Copied before succeed sets resultsReady, so the flag stands for results already filled
        // in.
        keep(answer);
        run.outcome.succeed();
    }
}

} // namespace

void runInventoryCommand(cvCommandRun& run)
{
    cvSoapResults& results = run.job.results;
    // Captured by value in the requests that take a bay; those for the rack name and the
    // controller id carry none.
    const int bay = run.job.inputs.bay;
    switch (run.job.request.command) {
    case CMD_GET_RACK_NAME:
        // The answer type is named once, here; the auto parameters of both lambdas take it from
        // fetch.
        fetch<qzcv__getRackNameResponse>(
            run, "getRackName",
            [](struct soap* soap, const char* endpoint, auto& answer) {
                return soap_call_qzcv__getRackName(soap, endpoint, "", answer);
            },
            [&](const auto& answer) { results.text = answer.rackName; });
        break;
    case CMD_GET_CV_INFO:
        fetch<qzcv__getCvInfoResponse>(
            run, "getCvInfo",
            [bay](struct soap* soap, const char* endpoint, auto& answer) {
                return soap_call_qzcv__getCvInfo(soap, endpoint, "", bay, answer);
            },
            [&](const auto& answer) { cvCopyInfo(answer.cvInfo, results.info); });
        break;
    case CMD_GET_CV_STATUS:
        fetch<qzcv__getCvStatusResponse>(
            run, "getCvStatus",
            [bay](struct soap* soap, const char* endpoint, auto& answer) {
                return soap_call_qzcv__getCvStatus(soap, endpoint, "", bay, answer);
            },
            [&](const auto& answer) { cvCopyStatus(answer.cvStatus, results.status); });
        break;
    case CMD_GET_CV_NETWORK_INFO:
        fetch<qzcv__getCvNetworkInfoResponse>(
            run, "getCvNetworkInfo",
            [bay](struct soap* soap, const char* endpoint, auto& answer) {
                return soap_call_qzcv__getCvNetworkInfo(soap, endpoint, "", bay, answer);
            },
            [&](const auto& answer) { cvCopyNetwork(answer.cvNetworkInfo, results.network); });
        break;
    case CMD_GET_CV_ID:
        fetch<qzcv__getCvIdResponse>(
            run, "getCvId",
            [](struct soap* soap, const char* endpoint, auto& answer) {
                return soap_call_qzcv__getCvId(soap, endpoint, "", answer);
            },
            [&](const auto& answer) { results.integer = cvWidenByte(answer.cvId); });
        // The id arrives as a byte and is widened to the int that the results hold.
        break;
    // The braces limit the scope of maxSize; without them the jump to default would cross its
    // initialisation, which C++ does not allow.
    case CMD_GET_SYSLOG: {
        const int maxSize = run.job.request.maxSize;
        fetch<qzcv__getSyslogResponse>(
            run, "getCvSyslog",
            [bay, maxSize](struct soap* soap, const char* endpoint, auto& answer) {
                return soap_call_qzcv__getCvSyslog(soap, endpoint, "", bay, maxSize, answer);
            },
            [&](const auto& answer) { results.text = cvSyslogText(answer.syslog); });
        break;
    }
    default:
        // No request is sent for an unlisted code, and resultsReady is not set here.
        run.outcome.status = STATUS_INVALID_COMMAND;
        break;
    }
}
