// The common start and end of every operation: logging, the injected fault
// that answers it, the session check, and the answer itself.
#pragma once

#include "sim/Connection.h"
#include "sim/Scenario.h"
#include "sim/WrongElementAnswer.h"

#include <string>

// The emulator's own controller error codes (docs/emulator.md).
enum EmuErrorCode {
    EMU_ERROR_BAD_BAY = 3,
    EMU_ERROR_EMPTY_BAY = 4,
    EMU_ERROR_NOT_ACTIVE = 5,
    EMU_ERROR_NO_SESSION = 9,
    EMU_ERROR_NOT_AN_IMAGE = 12,
    EMU_ERROR_UNKNOWN_TOKEN = 13,
    EMU_ERROR_FLASH_RUNNING = 14,
    EMU_ERROR_UNKNOWN_SUBSCRIPTION = 15,
    EMU_ERROR_UPLOAD_REFUSED = 16,
};

class ServiceRequest {
public:
    // `bay` is the request's bayNumber, 0 for operations without one; the
    // login is the one operation that needs no session.
    ServiceRequest(struct soap* soap, const char* operation, int bay = 0);

    // Non-zero when the request is already dealt with (a fault, a dropped or
    // held connection): the operation returns this value at once.
    int refusal() const { return refusal_; }
    // The injected "wrongCrc" fault of this request, or nullptr.
    const FaultSpec* wrongCrc() const;

    // One of the emulator's own controller faults.
    int fail(int code, const std::string& text);

    // The normal answer, unless a "wrongElement" fault renames it.
    template <class Response>
    int answer(const Response& response, void (*serialize)(struct soap*, const Response*),
               int (*put)(struct soap*, const Response*, const char*, const char*))
    {
        if (fault_ != nullptr && fault_->kind == FaultKind::WrongElement)
            return answerUnderElement(soap_, response, wrongElementName(), serialize, put);
        return 0; // SOAP_OK: the runtime sends the answer
    }

    EmulatorState& state() { return connection_.state; }

private:
    int applyFault();
    std::string wrongElementName() const;

    struct soap* soap_;
    Connection& connection_;
    std::string operation_;
    int bay_;
    const FaultSpec* fault_ = nullptr;
    int refusal_ = 0;
};
