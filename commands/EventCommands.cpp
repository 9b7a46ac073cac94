#include "commands/SoapCommands.h"
#include "protocol/Convert.h"

namespace {

// Leaves the status as it was on success: only a failure is reported.
void subscribe(cvCommandRun& run)
{
    qzcv__eventPid answer;
    if (run.exchange("subscribeForEvents", [&](struct soap* soap, const char* endpoint) {
            return soap_call_qzcv__subscribeForEvents(soap, endpoint, "", answer);
        })) {
        run.outcome.subscriptionId = answer.pid;
        run.outcome.subscribed = true;
        return;
    }
    run.outcome.subscriptionId = 0;
    run.outcome.subscribed = false;
}

// The subscription counts as closed whatever the controller answers; no
// status is written.
void unsubscribe(cvCommandRun& run)
{
    qzcv__unSubscribeForEventsResponse answer;
    run.attempt("unSubscribeForEvents", run.job.inputs.sessionKey, false, [&](struct soap* soap, const char* endpoint) {
        return soap_call_qzcv__unSubscribeForEvents(soap, endpoint, "", run.job.inputs.subscriptionId, answer);
    });
    run.outcome.subscriptionId = 0;
    run.outcome.subscribed = false;
}

// The long poll: the controller holds the answer until it has events. A
// failed poll leaves an empty event list.
void getAllEvents(cvCommandRun& run)
{
    qzcv__getAllEventsResponse answer;
    if (run.exchange("getAllEvents", [&](struct soap* soap, const char* endpoint) {
            return soap_call_qzcv__getAllEvents(soap, endpoint, "", run.job.inputs.subscriptionId, true, false, answer);
        })) {
        run.job.results.events = cvEventsFrom(answer.eventInfoArray);
        run.outcome.status = 0;
    } else {
        run.job.results.events.clear();
    }
    run.outcome.resultsReady = true;
}

} // namespace

void runEventCommand(cvCommandRun& run)
{
    switch (run.job.request.command) {
    case CMD_SUBSCRIBE:
        subscribe(run);
        break;
    case CMD_UNSUBSCRIBE:
        unsubscribe(run);
        break;
    default:
        getAllEvents(run);
        break;
    }
}
