// The session and inventory operations of the emulated controller.
#include "sim/EmuLog.h"
#include "sim/ServiceRecords.h"
#include "sim/ServiceRequest.h"

#include "soapH.h"

namespace {

// 0, or the fault answered for a bay number other than 1 or 2.
int checkBay(ServiceRequest& request, int bay)
{
    if (bay == 1 || bay == 2)
        return 0;
    // The fault is already answered here, so callers only pass the value on.
    return request.fail(EMU_ERROR_BAD_BAY, "Invalid bay number " + std::to_string(bay) + ".");
}

// The bay's controller, or a fault already answered (empty or invalid bay).
int lookUpController(ServiceRequest& request, int bay, ControllerSpec& controller)
{
    // The range is checked first, so bay 3 gives EMU_ERROR_BAD_BAY, while bay 2 without a
    // controller gives EMU_ERROR_EMPTY_BAY.
    if (const int failed = checkBay(request, bay))
        return failed;
    if (!request.state().enclosure.controller(bay, controller))
        return request.fail(EMU_ERROR_EMPTY_BAY, "No controller in bay " + std::to_string(bay) + ".");
    return 0;
}

// The operations that answer one record about the controller in a bay:
// `fill` puts the record into the response.
template <class Response, class Fill>
int answerControllerRecord(struct soap* soap, const char* operation, int bay, Response& response, Fill fill,
                           void (*serialize)(struct soap*, const Response*),
                           int (*put)(struct soap*, const Response*, const char*, const char*))
{
    // Logs the request, applies any injected fault and checks the session before the bay is looked
    // at. Without a valid session even a wrong bay number is answered with the session fault.
    ServiceRequest request(soap, operation, bay);
    if (request.refusal() != 0)
        return request.refusal();
    ControllerSpec controller;
    if (const int failed = lookUpController(request, bay, controller))
        return failed;
    // Reached only with a controller found. The callers' lambdas capture by reference, which holds
    // because fill runs before this function returns.
    fill(request.state(), controller);
    return request.answer(response, serialize, put);
}

} // namespace

int qzcv__userLogIn(struct soap* soap, std::string username, std::string password, qzcv__userLogInResponse& response)
{
    // The ServiceRequest constructor exempts exactly this name from the session check. Under
    // another spelling the login would demand the key that it is there to hand out.
    ServiceRequest request(soap, "userLogIn");
    if (request.refusal() != 0)
        return request.refusal();
    EmulatorState& s = request.state();
    // The result is 0 for an accepted login, otherwise the code that goes into the fault. The text
    // is the same for every code.
    const int refused = s.enclosure.checkLogin(username, password);
    if (refused != 0)
        return request.fail(refused, "Invalid user name or password.");
    // Opened only after the login is accepted, because a new key can push the oldest one out of a
    // full table.
    const std::string key = s.sessions.open();
    // An empty key means that no random bytes could be had. It must not be handed out, as valid()
    // rejects it on every later request.
    if (key.empty())
        return request.fail(EMU_ERROR_NO_SESSION, "No session could be opened.");
    emuLog("userLogIn: session opened for " + username);
    // The runtime sends the response after this function has returned, so the token comes from the
    // context and not from the stack.
    response.qzcv__QzCvSessionKeyToken = soap_new__qzcv__QzCvSessionKeyToken(soap);
    response.qzcv__QzCvSessionKeyToken->qzcv__cvSessionKey = key;
    return request.answer(response, soap_serialize_qzcv__userLogInResponse, soap_put_qzcv__userLogInResponse);
}

int qzcv__getCvId(struct soap* soap, qzcv__getCvIdResponse& response)
{
    ServiceRequest request(soap, "getCvId");
    if (request.refusal() != 0)
        return request.refusal();
    // No bay is passed in or checked: the number comes from the enclosure itself and goes out as a
    // value, so bay 1 is char 1.
    response.cvId = static_cast<char>(request.state().enclosure.answeringBay());
    return request.answer(response, soap_serialize_qzcv__getCvIdResponse, soap_put_qzcv__getCvIdResponse);
}

int qzcv__getCvStatus(struct soap* soap, int bayNumber, qzcv__getCvStatusResponse& response)
{
    ServiceRequest request(soap, "getCvStatus", bayNumber);
    if (request.refusal() != 0)
        return request.refusal();
    // Only the number is checked here, not the presence of a controller. An empty bay is a normal
    // answer for this operation, where getCvInfo and its like answer a fault.
    if (const int failed = checkBay(request, bayNumber))
        return failed;
    ControllerSpec controller;
    // The condition runs first and fills the local controller, which makeCvStatus then reads. It
    // is not used for an absent bay.
    response.cvStatus = request.state().enclosure.controller(bayNumber, controller)
                            ? makeCvStatus(soap, controller)
                            : makeAbsentCvStatus(soap, bayNumber);
    return request.answer(response, soap_serialize_qzcv__getCvStatusResponse, soap_put_qzcv__getCvStatusResponse);
}

int qzcv__getCvInfo(struct soap* soap, int bayNumber, qzcv__getCvInfoResponse& response)
{
    // Compares the bay asked about with the one that answers: when bay 1 answers, a question about
    // bay 2 gets youAreHere false.
    const auto fill = [&](const EmulatorState& s, const ControllerSpec& c) {
        response.cvInfo = makeCvInfo(soap, c, c.bay == s.enclosure.answeringBay());
    };
    return answerControllerRecord(soap, "getCvInfo", bayNumber, response, fill, soap_serialize_qzcv__getCvInfoResponse,
                                  soap_put_qzcv__getCvInfoResponse);
}

int qzcv__getCvNetworkInfo(struct soap* soap, int bayNumber, qzcv__getCvNetworkInfoResponse& response)
{
    // The record depends on the controller alone, so the state goes unnamed. The parameter stays
    // because answerControllerRecord passes both.
    const auto fill = [&](const EmulatorState&, const ControllerSpec& c) {
        response.cvNetworkInfo = makeCvNetworkInfo(soap, c);
    };
    return answerControllerRecord(soap, "getCvNetworkInfo", bayNumber, response, fill,
                                  soap_serialize_qzcv__getCvNetworkInfoResponse,
                                  soap_put_qzcv__getCvNetworkInfoResponse);
}

int qzcv__getRackName(struct soap* soap, qzcv__getRackNameResponse& response)
{
    ServiceRequest request(soap, "getRackName");
    if (request.refusal() != 0)
        return request.refusal();
    // The name belongs to the enclosure, not to a bay, so no bay check is needed.
    response.rackName = request.state().enclosure.rackName();
    return request.answer(response, soap_serialize_qzcv__getRackNameResponse, soap_put_qzcv__getRackNameResponse);
}

int qzcv__getCvSyslog(struct soap* soap, int bayNumber, int, qzcv__getSyslogResponse& response)
{
    const auto fill = [&](const EmulatorState&, const ControllerSpec& c) { response.syslog = makeSyslog(soap, c); };
    // The operation is getCvSyslog but its response type is getSyslogResponse, so the serializers
    // carry the shorter name.
    return answerControllerRecord(soap, "getCvSyslog", bayNumber, response, fill,
                                  soap_serialize_qzcv__getSyslogResponse, soap_put_qzcv__getSyslogResponse);
}
