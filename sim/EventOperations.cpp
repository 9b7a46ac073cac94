// Event subscriptions and the long poll of the emulated controller.
#include "sim/EmuLog.h"
#include "sim/FaultAnswers.h"
#include "sim/ServiceRecords.h"
#include "sim/ServiceRequest.h"

#include "soapH.h"

// The subscription number comes from the hub in the shared state, and the client passes it back as
// pid to the two operations below.
int qzcv__subscribeForEvents(struct soap* soap, qzcv__eventPid& response)
{
    ServiceRequest request(soap, "subscribeForEvents");
    // A non-zero refusal is already the runtime's return code, so it is passed on and the event
    // hub is left untouched.
    if (request.refusal() != 0)
        return request.refusal();
    response.pid = request.state().events.subscribe();
    emuLog("subscribeForEvents: subscription " + std::to_string(response.pid));
    return request.answer(response, soap_serialize_qzcv__eventPid, soap_put_qzcv__eventPid);
}

// The unnamed flag is accepted but has no effect on the poll.
int qzcv__getAllEvents(struct soap* soap, int pid, bool waitTilEventHappens, bool, qzcv__getAllEventsResponse& response)
{
    ServiceRequest request(soap, "getAllEvents");
    if (request.refusal() != 0)
        return request.refusal();
    std::vector<EmuEvent> events;
    // Handed to take() so that a waiting poll can notice that its client has left. It captures the
    // soap pointer, so it must not be kept beyond this call.
    const auto gone = [soap] { return clientGone(soap); };
    switch (request.state().events.take(pid, waitTilEventHappens, gone, events)) {
    case EventHub::WaitResult::UnknownSubscription:
        return request.fail(EMU_ERROR_UNKNOWN_SUBSCRIPTION, "Unknown subscription " + std::to_string(pid) + ".");
    // An interrupted wait gets neither an empty event list nor a fault: the connection is closed
    // without an answer.
    case EventHub::WaitResult::Interrupted:
        emuLog("getAllEvents: poll of subscription " + std::to_string(pid) + " ended without an answer");
        return dropConnection(soap);
    case EventHub::WaitResult::Events:
        break;
    }
    emuLog("getAllEvents: " + std::to_string(events.size()) + " events for subscription " + std::to_string(pid));
    response.eventInfoArray = makeEventInfoArray(soap, events);
    return request.answer(response, soap_serialize_qzcv__getAllEventsResponse, soap_put_qzcv__getAllEventsResponse);
}

int qzcv__unSubscribeForEvents(struct soap* soap, int pid, qzcv__unSubscribeForEventsResponse& response)
{
    ServiceRequest request(soap, "unSubscribeForEvents");
    if (request.refusal() != 0)
        return request.refusal();
    // A number the hub does not know gives the same code and text as in getAllEvents, so a client
    // can treat both alike.
    if (!request.state().events.unsubscribe(pid))
        return request.fail(EMU_ERROR_UNKNOWN_SUBSCRIPTION, "Unknown subscription " + std::to_string(pid) + ".");
    response.returnCodeOk = "OK";
    return request.answer(response, soap_serialize_qzcv__unSubscribeForEventsResponse,
                          soap_put_qzcv__unSubscribeForEventsResponse);
}
