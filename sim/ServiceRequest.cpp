/*
 * Carries a request from arrival to the point where its operation may do its work. The constructor
 * does the shared steps in a fixed order and leaves the outcome in refusal_, which the operation
 * must test before anything else. While that is 0 the operation goes on and ends with fail() or
 * answer(). The fault picked at the start stays in fault_, because some kinds only take effect
 * later.
 */
#include "sim/ServiceRequest.h"

#include "sim/EmuLog.h"
#include "sim/FaultAnswers.h"

namespace {

// The key of the request's security header; empty when there is none.
std::string sessionKeyOf(struct soap* soap)
{
    // Each level is optional in a request, so each pointer is tested before the next is followed.
    const SOAP_ENV__Header* header = soap->header;
    if (header == nullptr || header->wsse__Security == nullptr ||
        header->wsse__Security->qzcv__QzCvSessionKeyToken == nullptr)
        return std::string();
    return header->wsse__Security->qzcv__QzCvSessionKeyToken->qzcv__cvSessionKey;
}

} // namespace

ServiceRequest::ServiceRequest(struct soap* soap, const char* operation, int bay)
    : soap_(soap), connection_(connectionOf(soap)), operation_(operation), bay_(bay)
{
    connection_.operation = operation_;
    connection_.record.finish(operation_); // the runtime has read the whole request
    // Copied out before the header pointer is cleared below, as the session check further down
    // still needs it.
    const std::string key = sessionKeyOf(soap);
    soap->header = nullptr; // the runtime would echo the request's header
    emuLog("request " + operation_ + (bay != 0 ? " bay " + std::to_string(bay) : ""));

    EmulatorState& s = state();
    fault_ = s.faults.onRequest(operation_, bay, s.enclosure.rebootCount() > 0);
    if (fault_ != nullptr)
        refusal_ = applyFault();
    // Skipped when a fault has already dealt with the request, so that it is not answered twice.
    // An injected fault thus shows even without a session, while kinds for which applyFault()
    // returns 0 still need a valid key.
    if (refusal_ == 0 && operation_ != "userLogIn" && !s.sessions.valid(key))
        refusal_ = fail(EMU_ERROR_NO_SESSION, "The session key is missing or no longer valid.");
}

int ServiceRequest::fail(int code, const std::string& text)
{
    emuLog(operation_ + ": controller fault " + std::to_string(code) + " " + text);
    return answerControllerFault(soap_, code, text, operation_, bay_);
}

const FaultSpec* ServiceRequest::wrongCrc() const
{
    return fault_ != nullptr && fault_->kind == FaultKind::WrongCrc ? fault_ : nullptr;
}

// Needs fault_ to be set. Without an element in the scenario, getCvId answers as getCvIdResult
// instead of getCvIdResponse.
std::string ServiceRequest::wrongElementName() const
{
    return fault_->element.empty() ? operation_ + "Result" : fault_->element;
}

// Called only with fault_ set. A non-zero result becomes refusal_ and ends the operation; 0 lets
// it run.
int ServiceRequest::applyFault()
{
    const FaultSpec& f = *fault_;
    switch (f.kind) {
    case FaultKind::ControllerFault:
        emuLog(operation_ + ": injected controller fault");
        return fail(f.code, f.text);
    case FaultKind::FaultWithoutDetail:
        emuLog(operation_ + ": injected fault without detail");
        return answerFaultWithoutDetail(soap_, f.text);
    case FaultKind::EmptyDetail:
        emuLog(operation_ + ": injected fault with an empty detail");
        return answerEmptyDetailFault(soap_, f.text);
    case FaultKind::DropConnection:
        emuLog(operation_ + ": injected dropped connection");
        return dropConnection(soap_);
    case FaultKind::NoAnswer:
        emuLog(operation_ + ": injected missing answer");
        return holdWithoutAnswer(soap_, state(), f.holdMs);
    case FaultKind::ResetMidAnswer:
        emuLog(operation_ + ": injected reset in the middle of the answer");
        return resetMidAnswer(soap_);
    case FaultKind::WrongElement:
        emuLog(operation_ + ": injected answer element qzcv:" + wrongElementName());
        // Nothing is sent yet: the operation runs as usual and answer() swaps the element name at
        // the end.
        return 0;
    case FaultKind::WrongCrc:
        emuLog(operation_ + ": injected wrong crc32");
        // Left to the operation, which can ask for this fault through wrongCrc().
        return 0;
    }
    return 0;
}
