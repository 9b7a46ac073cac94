/*
 * Holds the word-to-number tables that let a scenario spell out roles, statuses and faults, and
 * the linear search that reads them. Each table is a function-local static, built on the first
 * call and returned by reference, so the reference stays good while the program runs. The parser
 * hands a table to lookupName and stores the number it gets; the operation list carries no numbers
 * and is searched by the parser itself.
 */
#include "sim/ScenarioNames.h"

#include "sim/Scenario.h"

const NameTable& roleNames()
{
    // The numbers skip 3, so a position in the table cannot stand in for the number.
    static const NameTable table = {{"CV_ABSENT", 0}, {"STANDBY", 1}, {"TRANSITION", 2}, {"ACTIVE", 4}};
    return table;
}

const NameTable& opStatusNames()
{
    // Names are matched by exact text, so a scenario must use these spellings, including the
    // hyphen in OP_STATUS_NON-RECOVERABLE_ERROR.
    static const NameTable table = {
        {"OP_STATUS_UNKNOWN", 0},
        {"OP_STATUS_OTHER", 1},
        {"OP_STATUS_OK", 2},
        {"OP_STATUS_DEGRADED", 3},
        {"OP_STATUS_STRESSED", 4},
        {"OP_STATUS_PREDICTIVE_FAILURE", 5},
        {"OP_STATUS_ERROR", 6},
        {"OP_STATUS_NON-RECOVERABLE_ERROR", 7},
        {"OP_STATUS_STARTING", 8},
        {"OP_STATUS_STOPPING", 9},
        {"OP_STATUS_STOPPED", 10},
        {"OP_STATUS_IN_SERVICE", 11},
        {"OP_STATUS_NO_CONTACT", 12},
        {"OP_STATUS_LOST_COMMUNICATION", 13},
        {"OP_STATUS_ABORTED", 14},
        {"OP_STATUS_DORMANT", 15},
        {"OP_STATUS_SUPPORTING_ENTITY_IN_ERROR", 16},
        {"OP_STATUS_COMPLETED", 17},
        {"OP_STATUS_POWER_MODE", 18},
        {"OP_STATUS_DMTF_RESERVED", 19},
        {"OP_STATUS_VENDER_RESERVED", 20},
    };
    return table;
}

const NameTable& uidNames()
{
    static const NameTable table = {{"UID_NO_OP", 0}, {"UID_UNKNOWN", 1}, {"UID_ON", 2},
                                    {"UID_OFF", 3},   {"UID_BLINK", 4},   {"UID_DEMONSTRATION", 5}};
    return table;
}

const NameTable& diagnosticNames()
{
    static const NameTable table = {
        {"NOT_RELEVANT", 0}, {"DIAGNOSTIC_CHECK_NOT_PERFORMED", 1}, {"NO_ERROR", 2}, {"DIAGNOSTIC-ERROR", 3}};
    return table;
}

const NameTable& faultKindNames()
{
    // The numbers come from the enum, so reordering FaultKind cannot upset the cast back in
    // readFault.
    static const NameTable table = {
        {"controllerFault", static_cast<int>(FaultKind::ControllerFault)},
        {"faultWithoutDetail", static_cast<int>(FaultKind::FaultWithoutDetail)},
        {"emptyDetail", static_cast<int>(FaultKind::EmptyDetail)},
        {"wrongElement", static_cast<int>(FaultKind::WrongElement)},
        {"dropConnection", static_cast<int>(FaultKind::DropConnection)},
        {"noAnswer", static_cast<int>(FaultKind::NoAnswer)},
        {"wrongCrc", static_cast<int>(FaultKind::WrongCrc)},
        {"resetMidAnswer", static_cast<int>(FaultKind::ResetMidAnswer)},
    };
    return table;
}

const NameTable& faultPhaseNames()
{
    static const NameTable table = {{"any", static_cast<int>(FaultPhase::Any)},
                                    {"beforeReboot", static_cast<int>(FaultPhase::BeforeReboot)},
                                    {"afterReboot", static_cast<int>(FaultPhase::AfterReboot)}};
    return table;
}

const std::vector<std::string>& operationNames()
{
    // The "*" wildcard is not listed here; readFault accepts it before it searches.
    static const std::vector<std::string> names = {
        "userLogIn",          "getCvId",      "getCvStatus",          "getCvInfo",  "getCvNetworkInfo",
        "getRackName",        "getCvSyslog",  "uploadFile",           "flashCvRom", "flashCvRomEnhanced",
        "subscribeForEvents", "getAllEvents", "unSubscribeForEvents",
    };
    return names;
}

bool lookupName(const NameTable& table, const std::string& name, int& value)
{
    for (const auto& entry : table) {
        if (name == entry.first) {
            value = entry.second;
            return true;
        }
    }
    // value is not written on a miss, so a caller's default survives a failed lookup.
    return false;
}
