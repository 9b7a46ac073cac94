// Copies decoded controller answers into the program's records. Every
// pointer may be null (the element was missing): the record then gets zero,
// false or no text, as a missing child gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Records.h"

struct qzcv__cvInfo;
struct qzcv__cvStatus;
struct qzcv__cvNetworkInfo;
struct qzcv__syslog;
struct qzcv__eventInfo;
struct qzcv__eventInfoArray;
struct qzcv__extraData;
struct qzcv__userLogInResponse;

// xsd:byte as the program's int: bay numbers, restart cause.
int cvWidenByte(char value);

// All fields but fwVersionCode, which discovery computes and this leaves alone.
void cvCopyInfo(const qzcv__cvInfo* answer, ControllerInfoEntry& entry);
void cvCopyStatus(const qzcv__cvStatus* answer, ControllerStatusEntry& entry);
void cvCopyNetwork(const qzcv__cvNetworkInfo* answer, ControllerNetworkEntry& entry);

// The text of the first item named exactly "BoardType", as a decimal number;
// 0 without one or when its text is not a number.
int cvBoardType(const std::vector<qzcv__extraData>& extraData);

// The first "syslogStrlen" bytes of "logContents", ending earlier at a zero
// byte; a shorter text comes whole, a negative length keeps nothing.
std::string cvSyslogText(const qzcv__syslog* answer);

// The session key of a "userLogIn" answer; empty when the answer has none.
std::string cvSessionKey(const qzcv__userLogInResponse& answer);

// One kept event: code from the event name (cvEventNames.h), time stamp in
// seconds, and the payload's first word: "numValue" itself, the first field
// (bay number) of a record payload, 0 for a text payload or none.
cvEventRecord cvEventFrom(const qzcv__eventInfo& answer);
std::vector<cvEventRecord> cvEventsFrom(const qzcv__eventInfoArray* answer);

// The controller's "crc32" text as an unsigned 32-bit number; 0 when it is not
// a number in that range.
uint32_t cvCrc32FromText(const std::string& text);
