// Controller event type names and their numbers. Event types travel as text
// so that a name this program does not know never fails a decode.
#pragma once

#include <cstdint>
#include <string>

// The code of an event whose name is not in the table: no event of the table
// has it, so every consumer ignores such an event.
constexpr int32_t CV_EVENT_UNKNOWN = -1;

// A missing (empty) name gives 0, the heartbeat code that consumers skip.
int32_t cvEventCodeFromName(const std::string& name);

// The wire name of a code in the table; nullptr for any other code.
const char* cvEventNameFromCode(int32_t code);
