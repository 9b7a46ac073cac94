/*
 * Turns decoded SOAP answers into the program's own records and values. The cvCopy functions reset
 * the whole entry before filling it, so a null answer leaves defaults and a reused entry keeps
 * nothing old except fwVersionCode. Events pass through cvEventFrom one by one, which reduces each
 * payload to a single number. Numbers that arrive as text go through Decimal.h, and a failed parse
 * becomes 0.
 */
#include "protocol/Convert.h"

#include <algorithm>
#include <limits>

#include "protocol/Decimal.h"
#include "protocol/EventNames.h"
#include "soapH.h"

// Whether plain char is signed depends on the platform; going through signed char makes the byte
// 0xFF give -1 everywhere, not 255.
int cvWidenByte(char value)
{
    return static_cast<signed char>(value);
}

void cvCopyInfo(const qzcv__cvInfo* answer, ControllerInfoEntry& entry)
{
    // Saved first, because the reset on the next line would wipe a value that nothing here can
    // restore.
    const int fwVersionCode = entry.fwVersionCode;
    entry = ControllerInfoEntry();
    entry.fwVersionCode = fwVersionCode;
    if (answer == nullptr)
        return;
    entry.bayNumber = cvWidenByte(answer->bayNumber);
    entry.youAreHere = answer->youAreHere;
    entry.name = answer->name;
    entry.partNumber = answer->partNumber;
    entry.sparePartNumber = answer->sparePartNumber;
    entry.serialNumber = answer->serialNumber;
    entry.uuid = answer->uuid;
    entry.assetTag = answer->assetTag;
    entry.manufacturer = answer->manufacturer;
    entry.hwVersion = answer->hwVersion;
    entry.fwVersion = answer->fwVersion;
    entry.mmHeight = answer->mmHeight;
    entry.mmWidth = answer->mmWidth;
    entry.mmDepth = answer->mmDepth;
    entry.boardType = cvBoardType(answer->extraData);
}

namespace {

void copyDiagnostics(const qzcv__diagnosticChecks& checks, int (&values)[DIAGNOSTIC_CHECK_COUNT])
{
    // The checks lose their names here and are known afterwards only by position, so reordering or
    // inserting a line changes what the slots mean.
    const qzcv__diagnosticStatus inOrder[DIAGNOSTIC_CHECK_COUNT] = {
        checks.internalDataError,
        checks.managementProcessorError,
        checks.thermalWarning,
        checks.thermalDanger,
        checks.ioConfigurationError,
        checks.devicePowerRequestError,
        checks.insufficientCooling,
        checks.deviceLocationError,
        checks.deviceFailure,
        checks.deviceDegraded,
        checks.acFailure,
        checks.i2cBuses,
        checks.redundancy,
    };
    std::copy(std::begin(inOrder), std::end(inOrder), std::begin(values));
}

} // namespace

void cvCopyStatus(const qzcv__cvStatus* answer, ControllerStatusEntry& entry)
{
    entry = ControllerStatusEntry();
    if (answer == nullptr)
        return;
    entry.bayNumber = cvWidenByte(answer->bayNumber);
    entry.cvName = answer->cvName;
    entry.cvRole = answer->cvRole;
    entry.operationalStatus = answer->operationalStatus;
    entry.uid = answer->uid;
    entry.restartCause = cvWidenByte(answer->restartCause);
    entry.cvRedundancy = answer->cvRedundancy;
    if (answer->diagnosticChecks != nullptr)
        copyDiagnostics(*answer->diagnosticChecks, entry.diagnosticChecks);
}

void cvCopyNetwork(const qzcv__cvNetworkInfo* answer, ControllerNetworkEntry& entry)
{
    entry = ControllerNetworkEntry();
    if (answer == nullptr)
        return;
    entry.bayNumber = cvWidenByte(answer->bayNumber);
    entry.dhcpEnabled = answer->dhcpEnabled;
    entry.dynDnsEnabled = answer->dynDnsEnabled;
    entry.macAddress = answer->macAddress;
    entry.ipAddress = answer->ipAddress;
    entry.netmask = answer->netmask;
    entry.gateway = answer->gateway;
    entry.elinkIpAddress = answer->elinkIpAddress;
    entry.linkActive = answer->linkActive;
}

int cvBoardType(const std::vector<qzcv__extraData>& extraData)
{
    for (const qzcv__extraData& item : extraData) {
        // The first match decides: if its text is not a number the result is 0, and later items of
        // that name are not tried.
        if (item.name != nullptr && *item.name == "BoardType")
            return cvDecimalToInt(item.__item);
    }
    return 0;
}

std::string cvSyslogText(const qzcv__syslog* answer)
{
    // The sign is tested before the cast to size_t, where -1 would become a huge count and keep
    // the whole text.
    if (answer == nullptr || answer->syslogStrlen <= 0)
        return std::string();
    const std::string& contents = answer->logContents;
    const size_t kept = std::min(static_cast<size_t>(answer->syslogStrlen), contents.size());
    // With a length of 10 and contents "boot", kept is 4. find gives npos when there is no zero
    // byte, and min then leaves kept as it is.
    return std::string(contents.c_str(), std::min(kept, contents.find('\0')));
}

std::string cvSessionKey(const qzcv__userLogInResponse& answer)
{
    if (answer.qzcv__QzCvSessionKeyToken == nullptr)
        return std::string();
    return answer.qzcv__QzCvSessionKeyToken->qzcv__cvSessionKey;
}

namespace {

int32_t payloadWord(const qzcv__eventInfo& answer)
{
    // The first payload present wins, numValue ahead of the records; a numValue of 0 looks the
    // same as no payload.
    if (answer.numValue != nullptr)
        return *answer.numValue;
    if (answer.syslog != nullptr)
        return cvWidenByte(answer.syslog->bayNumber);
    if (answer.cvStatus != nullptr)
        return cvWidenByte(answer.cvStatus->bayNumber);
    if (answer.cvInfo != nullptr)
        return cvWidenByte(answer.cvInfo->bayNumber);
    if (answer.cvNetworkInfo != nullptr)
        return cvWidenByte(answer.cvNetworkInfo->bayNumber);
    return 0;
}

int32_t secondsSinceEpoch(time_t stamp)
{
    // A plain cast could wrap a time past January 2038 into a negative number; clamping holds it
    // at 2147483647.
    const time_t low = std::numeric_limits<int32_t>::min();
    const time_t high = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(stamp, low, high));
}

} // namespace

cvEventRecord cvEventFrom(const qzcv__eventInfo& answer)
{
    cvEventRecord record;
    record.timeStamp = secondsSinceEpoch(answer.eventTimeStamp);
    record.eventCode = cvEventCodeFromName(answer.event);
    record.value = payloadWord(answer);
    return record;
}

std::vector<cvEventRecord> cvEventsFrom(const qzcv__eventInfoArray* answer)
{
    std::vector<cvEventRecord> records;
    if (answer == nullptr)
        return records;
    records.reserve(answer->eventInfo.size());
    for (const qzcv__eventInfo& event : answer->eventInfo)
        records.push_back(cvEventFrom(event));
    return records;
}

uint32_t cvCrc32FromText(const std::string& text)
{
    int64_t value = 0;
    // Parsed as 64 bits so that out-of-range text shows before the cast: "4294967295" is kept,
    // while "4294967296" and "-1" give 0, just as the text "0" does.
    if (!cvParseDecimal(text, value) || value < 0 || value > UINT32_MAX)
        return 0;
    return static_cast<uint32_t>(value);
}
