// The ways a request can end other than with its normal answer. Each returns
// the value the operation function hands back to the runtime.
#pragma once

#include <string>

struct soap;
struct EmulatorState;

// A SOAP fault whose detail holds "qzcv:faultInfo" with the code and text.
int answerControllerFault(struct soap* soap, int code, const std::string& text, const std::string& operation, int bay);
// A SOAP fault without any detail element.
int answerFaultWithoutDetail(struct soap* soap, const std::string& text);
// A SOAP fault with an empty detail element.
int answerEmptyDetailFault(struct soap* soap, const std::string& text);
// Closes the connection without a byte of answer.
int dropConnection(struct soap* soap);
// Sends the head of an answer (its HTTP header and the start of its
// envelope), then resets the connection.
int resetMidAnswer(struct soap* soap);
// Holds the connection without answering for `holdMs` (0: until the client
// leaves), ended early by a reboot or the emulator's stop; then drops it.
int holdWithoutAnswer(struct soap* soap, EmulatorState& state, int holdMs);
