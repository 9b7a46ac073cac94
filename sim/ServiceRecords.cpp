/*
 * Turns the emulator's controller settings and events into the gSOAP structures that answers
 * carry. Each public builder takes a fresh object from the soap context, fills it by assignment
 * and returns it, keeping no state of its own. Numbers are cast to the narrower wire types and
 * enums just as the model holds them. Strings held by pointer and nested records come from the
 * same context, so that they live as long as the record pointing to them.
 */
#include "sim/ServiceRecords.h"

#include "sim/ScenarioDefaults.h"

namespace {

// Keeps the order of the items and any repeated names. No items give an empty list.
std::vector<qzcv__extraData> makeExtraData(struct soap* soap, const std::vector<ExtraDataItem>& items)
{
    std::vector<qzcv__extraData> list;
    for (const ExtraDataItem& item : items) {
        qzcv__extraData entry;
        // The entry is a plain local, so its members get their defaults here before two of them
        // are filled.
        soap_default_qzcv__extraData(soap, &entry);
        entry.__item = item.value;
        // The name is held by pointer, and the list keeps a copy of that pointer. The string
        // therefore comes from the context: a local one would be gone when the list is used.
        entry.name = soap_new_std__string(soap);
        *entry.name = item.name;
        list.push_back(entry);
    }
    return list;
}

// Values are matched to fields by position alone, so the caller's list must follow the order of
// the table below.
qzcv__diagnosticChecks* makeDiagnostics(struct soap* soap, const std::vector<int>& values)
{
    qzcv__diagnosticChecks* d = soap_new_qzcv__diagnosticChecks(soap);
    // Index 0 is internalDataError, index 2 thermalWarning, index 12 redundancy. Moving an entry
    // changes the meaning of existing lists. The count must equal the number of entries: a smaller
    // one does not compile, a larger one leaves null pointers for the loop to write through.
    qzcv__diagnosticStatus* fields[DIAGNOSTIC_VALUE_COUNT] = {&d->internalDataError,
                                                              &d->managementProcessorError,
                                                              &d->thermalWarning,
                                                              &d->thermalDanger,
                                                              &d->ioConfigurationError,
                                                              &d->devicePowerRequestError,
                                                              &d->insufficientCooling,
                                                              &d->deviceLocationError,
                                                              &d->deviceFailure,
                                                              &d->deviceDegraded,
                                                              &d->acFailure,
                                                              &d->i2cBuses,
                                                              &d->redundancy};
    for (int i = 0; i < DIAGNOSTIC_VALUE_COUNT; ++i) {
        // A short list is filled up with 0 and surplus values are ignored: {2, 3} sets the first
        // two fields and leaves the others at 0.
        const int value = i < static_cast<int>(values.size()) ? values[i] : 0;
        *fields[i] = static_cast<qzcv__diagnosticStatus>(value);
    }
    return d;
}

} // namespace

qzcv__cvInfo* makeCvInfo(struct soap* soap, const ControllerSpec& c, bool youAreHere)
{
    qzcv__cvInfo* info = soap_new_qzcv__cvInfo(soap);
    // The number itself, not a digit: bay 1 becomes the char value 1, not '1'.
    info->bayNumber = static_cast<char>(c.bay);
    info->youAreHere = youAreHere;
    info->name = c.name;
    info->partNumber = c.partNumber;
    info->sparePartNumber = c.sparePartNumber;
    info->serialNumber = c.serialNumber;
    info->uuid = c.uuid;
    info->assetTag = c.assetTag;
    info->manufacturer = c.manufacturer;
    info->hwVersion = c.hwVersion;
    info->fwVersion = c.fwVersion;
    info->mmHeight = static_cast<short>(c.mmHeight);
    info->mmWidth = static_cast<short>(c.mmWidth);
    info->mmDepth = static_cast<short>(c.mmDepth);
    info->extraData = makeExtraData(soap, c.extraData);
    return info;
}

qzcv__cvStatus* makeCvStatus(struct soap* soap, const ControllerSpec& c)
{
    qzcv__cvStatus* status = soap_new_qzcv__cvStatus(soap);
    status->bayNumber = static_cast<char>(c.bay);
    status->cvName = c.cvName;
    status->cvRole = static_cast<qzcv__cvRole>(c.role);
    status->operationalStatus = static_cast<qzcv__opStatus>(c.operationalStatus);
    status->uid = static_cast<qzcv__uidStatus>(c.uid);
    status->restartCause = static_cast<char>(c.restartCause);
    status->cvRedundancy = c.redundancy;
    status->diagnosticChecks = makeDiagnostics(soap, c.diagnostics);
    // Present in the record but with nothing filled in here. The status of an absent bay does not
    // set this member at all.
    status->diagnosticChecksEx = soap_new_qzcv__diagnosticChecksEx(soap);
    return status;
}

// There is no ControllerSpec for an empty bay, so only the bay number comes from the caller. The
// name, restart cause and redundancy are not assigned.
qzcv__cvStatus* makeAbsentCvStatus(struct soap* soap, int bay)
{
    qzcv__cvStatus* status = soap_new_qzcv__cvStatus(soap);
    status->bayNumber = static_cast<char>(bay);
    status->cvRole = qzcv__cvRole__CV_USCOREABSENT;
    status->operationalStatus = qzcv__opStatus__OP_USCORESTATUS_USCOREUNKNOWN;
    status->uid = qzcv__uidStatus__UID_USCOREUNKNOWN;
    status->diagnosticChecks = makeDiagnostics(soap, std::vector<int>(DIAGNOSTIC_VALUE_COUNT, 0));
    return status;
}

qzcv__cvNetworkInfo* makeCvNetworkInfo(struct soap* soap, const ControllerSpec& c)
{
    qzcv__cvNetworkInfo* net = soap_new_qzcv__cvNetworkInfo(soap);
    net->bayNumber = static_cast<char>(c.bay);
    net->dhcpEnabled = c.dhcpEnabled;
    net->dynDnsEnabled = c.dynDnsEnabled;
    net->macAddress = c.macAddress;
    net->ipAddress = c.ipAddress;
    net->netmask = c.netmask;
    net->gateway = c.gateway;
    // The DNS addresses sit in a nested record held by pointer, which must exist before the list
    // can be assigned into it.
    net->dns = soap_new_qzcv__dnsList(soap);
    net->dns->ipAddress = c.dns;
    net->elinkIpAddress = c.elinkIpAddress;
    net->linkActive = c.linkActive;
    return net;
}

qzcv__syslog* makeSyslog(struct soap* soap, const ControllerSpec& c)
{
    qzcv__syslog* log = soap_new_qzcv__syslog(soap);
    log->bayNumber = static_cast<char>(c.bay);
    // A scenario may state a length that differs from the text. With a 5-byte log the answer says
    // 5 when none is given, but 100 when 100 is given, and the contents are still the 5 bytes.
    log->syslogStrlen = c.syslogStrlenGiven ? c.syslogStrlen : static_cast<int>(c.syslog.size());
    log->logContents = c.syslog;
    return log;
}

qzcv__eventInfoArray* makeEventInfoArray(struct soap* soap, const std::vector<EmuEvent>& events)
{
    qzcv__eventInfoArray* array = soap_new_qzcv__eventInfoArray(soap);
    for (const EmuEvent& e : events) {
        qzcv__eventInfo info;
        soap_default_qzcv__eventInfo(soap, &info);
        info.event = e.name;
        info.eventTimeStamp = static_cast<time_t>(e.timeStamp);
        // Each entry carries the size of the whole batch, not its own position: with three events
        // all three say 3.
        info.queueSize = static_cast<int>(events.size());
        // Exactly one of numValue and noPayload is set for each event. As numValue is a pointer, a
        // payload of 0 stays distinct from no payload.
        if (e.hasNumValue) {
            info.numValue = static_cast<int*>(soap_malloc(soap, sizeof(int)));
            *info.numValue = e.numValue;
        } else {
            info.noPayload = soap_new_std__string(soap);
        }
        array->eventInfo.push_back(info);
    }
    return array;
}
