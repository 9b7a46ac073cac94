/*
 * Translates status codes into a message, a process exit status and a step status, the value that
 * tells a sequence of steps whether to go on. One constant table holds all three, and findRow
 * looks a code up in it. A code without a row falls back on a rule: the caller's text is the
 * message, number ranges give the exit status, and the code is its own step status. Two further
 * functions compare codes directly. Nothing here changes any state, so calls may come in any
 * order.
 */
#include "base/Status.h"

#include "base/StatusTexts.h"
#include "protocol/PublicKeyPin.h"

namespace {

// nullptr: the caller's text is the message; "%s" stands for it inside a fixed message.
constexpr const char* CALLER_TEXT = nullptr;
// The step status of a code that stops nothing.
constexpr int GO_ON = 0;
// Tells stepStatusFor to hand the code back unchanged. It cannot be 0, which is GO_ON, and a row
// can therefore not use -1 as a real step status.
constexpr int ITSELF = -1;

// One code with everything derived from it. The table rows are filled by position, so a change to
// the order of these members must be made in every row too.
struct StatusRow {
    // Must be unique in the table: findRow stops at the first match, so a second row for the same
    // code would have no effect.
    int code;
    // An empty string is not the same as CALLER_TEXT: it makes the message empty and drops the
    // caller's text, as for STATUS_NOTHING_TO_DO.
    const char* message;
    // May exceed what a parent process can see. Of 1000 only the low 8 bits arrive, which is 232,
    // and of 9999 it is 15.
    int exitStatus;
    // GO_ON, ITSELF or another status code that takes this one's place, as
    // STATUS_CONTROLLER_UNREACHABLE does for STATUS_UNREACHABLE.
    int stepStatus;
};

// clang-format off
const StatusRow STATUS_TABLE[] = {
    {0,                             "",                                                          0,   GO_ON},
    {CONTROLLER_CODE_5,             CALLER_TEXT,                                                 162, ITSELF},
    {CONTROLLER_CODE_8,             CALLER_TEXT,                                                 161, ITSELF},
    {CONTROLLER_ACCEPTED_31,        CALLER_TEXT,                                                 165, GO_ON},
    {CONTROLLER_ACCEPTED_148,       CALLER_TEXT,                                                 165, GO_ON},
    {CONTROLLER_PASSWORD_REFUSED,   CALLER_TEXT,                                                 160, ITSELF},
    {CONTROLLER_CODE_216,           CALLER_TEXT,                                                 80,  ITSELF},
    {CONTROLLER_CODE_292,           CALLER_TEXT,                                                 80,  ITSELF},
    {STATUS_NO_WORKER,              cvText::EVENTS_CONNECTION_FAILED,                            1000, STATUS_OTHER_FAILURE},
    {STATUS_EVENTS_UNAVAILABLE,     cvText::EVENTS_CONNECTION_FAILED,                            166, STATUS_OTHER_FAILURE},
    {STATUS_ALREADY_RUNNING,        "Only one connection is allowed.",                           166, STATUS_OTHER_FAILURE},
    {STATUS_EVENTS_TERMINATED,      "Corvanel event process manually terminated.",               166, GO_ON},
    {STATUS_INVALID_COMMAND,        "Client sent invalid command request.",                      166, STATUS_OTHER_FAILURE},
    {STATUS_COMMAND_FAILED,         "Corvanel command failed",                                   166, STATUS_OTHER_FAILURE},
    {STATUS_NO_ERROR_TEXT,          "",                                                          166, GO_ON},
    {STATUS_EMPTY_DETAIL,           "Corvanel Event connection failed.",                         166, STATUS_OTHER_FAILURE},
    {STATUS_CONTEXT_UNAVAILABLE,    "Client cannot initialize Corvanel request.",                166, STATUS_OTHER_FAILURE},
    {STATUS_INVALID_PORT,           "Invalid Port Number provided in target information.",       166, STATUS_OTHER_FAILURE},
    {STATUS_FILE_INACCESSIBLE,      "Client cannot access firmware file:  %s",                   166, STATUS_OTHER_FAILURE},
    {STATUS_CHECKSUM_MISMATCH,      "Firmware file became corrupted during transfer to CV.",     166, STATUS_OTHER_FAILURE},
    {STATUS_SUBSCRIBE_FAILED,       "Client cannot subscribe to Corvanel events.",               166, STATUS_OTHER_FAILURE},
    {STATUS_UNREACHABLE,            "Client cannot connect with the Corvanel.  Verify the target address is correct "
                                    "and can be accessed from your system.",                     101, STATUS_CONTROLLER_UNREACHABLE},
    {STATUS_NOT_LOGGED_IN,          "Client has not login to the CV or CV rebooted unexpectedly.", 166, STATUS_OTHER_FAILURE},
    {STATUS_EXCHANGE_BROKEN,        "Connection with Corvanel ended unexpectedly. Verify the target device can be "
                                    "accessed and it is working properly.",                      166, ITSELF},
    {STATUS_NOT_SET_UP,             "Client failed to initialize shared event information correctly.", 166, ITSELF},
    {STATUS_IDENTITY_UNVERIFIED,    "Client cannot verify the identity of the Corvanel: %s. Trust its CA with -cacert "
                                    "<file>, or connect without verification with -insecure.",   166, STATUS_OTHER_FAILURE},
    {STATUS_CA_FILE_UNUSABLE,       "Client cannot use the CA file given with -cacert: %s. Give a regular file of PEM "
                                    "certificates.",                                             166, ITSELF},
    {STATUS_CONTROLLER_FAILURE,     CALLER_TEXT,                                                 165, ITSELF},
    {STATUS_IMAGE_CHANGED,          "Firmware file %s changed after it was checked; it was not flashed.",
                                                                                                 166, STATUS_OTHER_FAILURE},
    {STATUS_UNKNOWN_ERROR,          "Corvanel encountered an unknown error",                     9999, STATUS_OTHER_FAILURE},
    {STATUS_UPDATE_FINISHED,        CALLER_TEXT,                                                 20,  ITSELF},
    {STATUS_NOTHING_TO_DO,          "",                                                          21,  ITSELF},
    {STATUS_CHECK_WOULD_UPDATE,     "The CV firmware update would run.  Check run ended before the upload; nothing "
                                    "was changed.",                                              22,  ITSELF},
    {STATUS_VERSION_SHOWN,          "",                                                          0,   ITSELF},
    {STATUS_SAME_VERSION,           "The CV firmware version currently installed is the same as the new firmware "
                                    "version. CV Upgrade cancelled.",                            60,  ITSELF},
    {STATUS_NEWER_INSTALLED,        "The CV firmware version currently installed is newer than the new firmware "
                                    "version.  CV Upgrade cancelled.",                           80,  ITSELF},
    {STATUS_FLASH_ALREADY_RUNNING,  "Active firmware update is in progress.  Allow the firmware update to complete "
                                    "and try at a later time.  Update cancelled.",               81,  ITSELF},
    {STATUS_CONTROLLER_UNREACHABLE, CALLER_TEXT,                                                 101, ITSELF},
    {STATUS_CANCELLED,              cvText::TERMINATED,                                          120, ITSELF},
    {STATUS_INVALID_PARAMETER,      CALLER_TEXT,                                                 140, ITSELF},
    {STATUS_NO_TARGET,              CALLER_TEXT,                                                 141, ITSELF},
    {STATUS_NOT_ON_ACTIVE,          "Firmware upgrade permitted only thru Active CV.",           162, ITSELF},
    {STATUS_NOT_BACK_AFTER_REBOOT,  CALLER_TEXT,                                                 164, ITSELF},
    {STATUS_OTHER_FAILURE,          CALLER_TEXT,                                                 166, ITSELF},
    {STATUS_LOG_FILE,               cvText::LOG_FILE_ERROR,                                      167, ITSELF},
    {STATUS_DISCOVERY_FILE,         cvText::DISCOVERY_FILE_ERROR,                                168, ITSELF},
    {STATUS_NOT_ROOT,               CALLER_TEXT,                                                 169, ITSELF},
    {STATUS_VERSION_NOT_TAKEN,      CALLER_TEXT,                                                 170, ITSELF},
    {STATUS_RESULT_FILE,            "Client cannot write the result file:  %s",                  171, ITSELF},
};
// clang-format on

const StatusRow* findRow(int code)
{
    // A plain scan, so the order of the rows is free. The pointer returned leads into the constant
    // table and stays valid for the whole run.
    for (const StatusRow& row : STATUS_TABLE)
        if (row.code == code)
            return &row;
    return nullptr;
}

// Codes without a row: the ranges decide. A controller number without a row
// of its own is 165 whatever its value: passed on as itself, 316 or 532 would
// read as "same version" or "update finished".
int rangeExitStatus(int status)
{
    if (status >= 1 && status <= 999)
        return 165;
    // 1000 itself lies in neither this range nor the one before; without a row it is returned
    // unchanged.
    if (status >= 1001 && status <= 1999)
        return 166;
    // The exit status is the code's distance from 4000: 4150 would give 150. A distance of 256 or
    // more does not fit in 8 bits, and exitStatusFor deals with the one that would read as 0: 4256
    // gives 256 and ends as 165.
    if (status >= 4001 && status <= 4999)
        return status - 4000;
    // Reached by negative codes and by those in the gaps between and above the ranges.
    return status;
}

} // namespace

std::string statusMessage(int code, const std::string& text)
{
    // A verification that failed on the pins records the key the controller presented.
    if (code == STATUS_IDENTITY_UNVERIFIED && cvIsPin(text))
        return "Client cannot verify the identity of the Corvanel: its public key " + text +
               " matches no pin of -pinnedpubkey. If that key is the controller's (check it out of band), pin it "
               "with -pinnedpubkey " +
               text + ".";
    // An unknown code is no error here: the caller's text comes back as it is, even when empty.
    const StatusRow* row = findRow(code);
    if (row == nullptr || row->message == CALLER_TEXT)
        return text;
    std::string message(row->message);
    const auto slot = message.find("%s");
    // Only the first "%s" is replaced, and by plain substitution, so percent signs in the text
    // have no special meaning. A fixed message without the slot leaves the text out altogether.
    if (slot != std::string::npos)
        message.replace(slot, 2, text);
    return message;
}

// Only 0 and STATUS_VERSION_SHOWN can end the process with 0. For any other status the low 8 bits
// are checked, and 165 is returned when they are all zero.
int exitStatusFor(int status)
{
    const StatusRow* row = findRow(status);
    // A row takes precedence over the ranges, so a controller code can have an exit status other
    // than 165, as CONTROLLER_CODE_216 has with 80.
    const int exitStatus = row != nullptr ? row->exitStatus : rangeExitStatus(status);
    // The parent sees only the low 8 bits: a failure must never read as success.
    if (status != 0 && status != STATUS_VERSION_SHOWN && (exitStatus & 0xFF) == 0)
        return 165;
    return exitStatus;
}

// Reduces a detailed code to the status a step ends with: STATUS_FILE_INACCESSIBLE becomes
// STATUS_OTHER_FAILURE, and an accepted controller code becomes 0. The replacements map to
// themselves, so applying this twice gives the same result as once.
int stepStatusFor(int code)
{
    const StatusRow* row = findRow(code);
    if (row == nullptr || row->stepStatus == ITSELF)
        return code;
    return row->stepStatus;
}

bool isSuccessReport(int code)
{
    // Compares the code, not the exit status: STATUS_NOTHING_TO_DO and STATUS_CHECK_WOULD_UPDATE
    // are not success reports.
    return code == STATUS_UPDATE_FINISHED;
}

bool isAcceptedControllerCode(int code)
{
    // The same two controller codes carry GO_ON in the table, although their exit status is 165. A
    // further accepted code needs both that row and a place in this test.
    return code == CONTROLLER_ACCEPTED_31 || code == CONTROLLER_ACCEPTED_148;
}
