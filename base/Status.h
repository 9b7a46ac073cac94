// Every status code of the program in one place: the controller numbers it
// treats apart, the command layer's errors and the outcomes of a run, and for
// each its message, the exit status it gives and what it makes of an update
// step. The integer values are the program's contract with its callers.
#pragma once

#include <string>

#include "commands/CommandStatus.h"

// Controller error numbers (1 to 999) passed on from its faults.
enum cvControllerCode {
    CONTROLLER_CODE_5 = 5, // exit status 162
    CONTROLLER_CODE_8 = 8, // exit status 161
    CONTROLLER_ACCEPTED_31 = 31,
    CONTROLLER_ACCEPTED_148 = 148,
    CONTROLLER_PASSWORD_REFUSED = 150, // a login refused while waiting for the reboot
    CONTROLLER_CODE_216 = 216,         // exit status 80
    CONTROLLER_CODE_292 = 292,         // exit status 80
};

// Command-layer codes that commands/CommandStatus.h does not need itself.
enum cvCommandStatusMore {
    STATUS_EVENTS_UNAVAILABLE = 1001,
    STATUS_EVENTS_TERMINATED = 1003,
    STATUS_NO_ERROR_TEXT = 1006,
    STATUS_INVALID_PORT = 1009,
    STATUS_SUBSCRIBE_FAILED = 1012,
    STATUS_NOT_SET_UP = 1016,
    STATUS_UNKNOWN_ERROR = 9999,
};

// Outcomes of the driver and of the update procedure.
enum cvRunStatus {
    STATUS_UPDATE_FINISHED = 4020,
    STATUS_NOTHING_TO_DO = 4021,      // usage shown, or a discovery-only run finished
    STATUS_CHECK_WOULD_UPDATE = 4022, // a check run ("-check") found that the update would run
    STATUS_VERSION_SHOWN = 4023,      // "-V": the versions printed, exit status 0
    STATUS_SAME_VERSION = 4060,
    STATUS_NEWER_INSTALLED = 4080,
    STATUS_FLASH_ALREADY_RUNNING = 4081,
    STATUS_CONTROLLER_UNREACHABLE = 4101,
    STATUS_CANCELLED = 4120,
    STATUS_INVALID_PARAMETER = 4140,
    STATUS_NO_TARGET = 4141,
    STATUS_NOT_ON_ACTIVE = 4162,
    STATUS_NOT_BACK_AFTER_REBOOT = 4164,
    STATUS_OTHER_FAILURE = 4166,
    STATUS_LOG_FILE = 4167,
    STATUS_DISCOVERY_FILE = 4168,
    STATUS_NOT_ROOT = 4169,
    STATUS_VERSION_NOT_TAKEN = 4170, // a controller back from the flash runs another version than flashed
    STATUS_RESULT_FILE = 4171,       // the result document ("-json") cannot be written
};

// Not a status: the code that asks writeLog for a plain line instead of an error entry.
constexpr int LOG_PLAIN = 0x11111111;

// The message a report shows for code; the caller's text where the code has
// no fixed message, or inside it where the message names a file or a reason.
std::string statusMessage(int code, const std::string& text);
// The value handed to exit; never one whose low 8 bits read as success for a failure.
int exitStatusFor(int status);
// What a command-layer or controller error makes of an update step: 0 to go on, else the step's status.
int stepStatusFor(int code);
// Reported and logged without "Error: " and "ROLLKIT_CV_ERR:".
bool isSuccessReport(int code);
// Controller errors that do not stop the update: they count as success.
bool isAcceptedControllerCode(int code);
