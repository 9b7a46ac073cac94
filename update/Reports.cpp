/*
 * Turns the enclosure record of a discovery into text: an XML report for the discovery file, a
 * console summary, and a before-and-after summary of an update. The builders only read the records
 * they are given and return whole strings, while writeDiscoveryReport and showEnclosure pass such
 * strings to the context's reporter and return a status. Bay numbers 1 and 2 index the record's
 * arrays directly, and comparing them with activeBay and standbyBay decides the role. Record texts
 * pass through escapeXml on their way into XML and through terminalText on their way to the
 * console, so new fields need the same treatment.
 */
#include "update/Reports.h"

#include <algorithm>

#include "base/Status.h"
#include "update/SafeText.h"
#include "update/Texts.h"

namespace {

// One element on its own line, its value escaped so that controller-supplied
// texts cannot break or add to the document.
std::string element(const char* indent, const char* name, const std::string& value)
{
    // Only the value is escaped. Indent and name go in as they are, so they must be fixed texts
    // that are valid in XML. A rack name of A&B becomes A&amp;B between its tags.
    return std::string(indent) + "<" + name + ">" + escapeXml(value) + "</" + name + ">\n";
}

std::string flag(bool value)
{
    return value ? "1" : "0";
}

// The bay must be 1 or 2 and hold a controller, which the caller has checked by its role. The tag
// alone tells the Active's block from the Standby's; the fields and their order are the same for
// both.
std::string controllerBlock(const EnclosureRecord& enclosure, int bay, const char* tag)
{
    const char* const field = "     ";
    const ControllerInfoEntry& info = enclosure.info[bay];
    const ControllerStatusEntry& status = enclosure.status[bay];
    const ControllerNetworkEntry& network = enclosure.network[bay];
    std::string block = std::string("   <") + tag + ">\n";
    block += element(field, "BayNumber", std::to_string(info.bayNumber));
    block += element(field, "LogedInHere", flag(info.youAreHere));
    block += element(field, "BoardName", info.name);
    block += element(field, "CvName", status.cvName);
    // The cast makes to_string write the status as a plain unsigned number, not as a name.
    block += element(field, "OperStatus", std::to_string(static_cast<unsigned int>(status.operationalStatus)));
    block += element(field, "MacAddress", network.macAddress);
    block += element(field, "IpAddress", network.ipAddress);
    block += element(field, "NetMask", network.netmask);
    block += element(field, "NetLinkActive", flag(network.linkActive));
    block += element(field, "PartNumber", info.partNumber);
    block += element(field, "SparePartNumber", info.sparePartNumber);
    block += element(field, "SerialNumber", info.serialNumber);
    block += element(field, "AssetTag", info.assetTag);
    block += element(field, "Manufacturer", info.manufacturer);
    block += element(field, "FwVersion", info.fwVersion);
    block += std::string("   </") + tag + ">\n";
    return block;
}

} // namespace

// Blocks come in bay order, not by role: with the Active in bay 2, the Standby's block stands
// first. A bay with neither role gets no block at all.
std::string buildDiscoveryReport(const EnclosureRecord& enclosure)
{
    // The declared encoding holds for controller texts because escapeXml replaces bytes that are
    // not valid UTF-8.
    std::string report = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n <CVInfo>\n";
    report += element("  ", "RackName", enclosure.rackName);
    for (int bay = 1; bay <= 2; ++bay) {
        if (bay == enclosure.activeBay) {
            report += controllerBlock(enclosure, bay, "ActiveCVInfo");
        } else if (bay == enclosure.standbyBay) {
            report += controllerBlock(enclosure, bay, "StandByCVInfo");
        }
    }
    report += " </CVInfo>\n";
    return report;
}

int writeDiscoveryReport(cvUpdateContext& context)
{
    cvReporter& out = context.out();
    const int status = out.discoveryDocument(buildDiscoveryReport(context.enclosure));
    // The console has the error already; the deployment manager reads it from the log.
    if (status != 0)
        out.logStatus(status, "");
    (void)out.logLine(cvText::DISCOVERY_FINISHED);
    // The finishing line is logged after a failed write too, and its own result is dropped, so the
    // caller gets the status of the document alone.
    return status;
}

namespace {

// The line feed is part of the answer, so callers add none, unlike with the other fields.
std::string yesNo(bool value)
{
    return value ? "Yes\n" : "No\n";
}

// Since terminalText replaces line breaks, each value stays on the line of its label and cannot
// imitate another field.
std::string controllerSection(const EnclosureRecord& enclosure, int bay, bool active)
{
    const ControllerInfoEntry& info = enclosure.info[bay];
    const ControllerNetworkEntry& network = enclosure.network[bay];
    std::string section = active ? "Active CV\n---------\n" : "Standby CV\n----------\n";
    section += "Bay Number: " + std::to_string(info.bayNumber) + "\n";
    section += "CV IP Address: " + terminalText(network.ipAddress) + "\n";
    section += "Network Active: " + yesNo(network.linkActive);
    section += "Logged in here: " + yesNo(info.youAreHere);
    section += "Name: " + terminalText(info.name) + "\n";
    section += "CV Name: " + terminalText(enclosure.status[bay].cvName) + "\n";
    section += "Part Number: " + terminalText(info.partNumber) + "\n";
    section += "Serial Number: " + terminalText(info.serialNumber) + "\n";
    section += "Manufacturer: " + terminalText(info.manufacturer) + "\n";
    section += "Firmware Version: " + terminalText(info.fwVersion) + "\n\n";
    return section;
}

} // namespace

// Uses the same bay order and role test as the discovery report; a change to one usually belongs
// in the other.
std::string buildEnclosureSummary(const EnclosureRecord& enclosure)
{
    std::string summary = std::string(cvText::DETECTED) + "\n";
    summary += "==============================\n";
    summary += "Rack Name: " + terminalText(enclosure.rackName) + "\n\n";
    for (int bay = 1; bay <= 2; ++bay) {
        if (bay == enclosure.activeBay) {
            summary += controllerSection(enclosure, bay, true);
        } else if (bay == enclosure.standbyBay) {
            summary += controllerSection(enclosure, bay, false);
        }
    }
    return summary;
}

namespace {

// A bay's role and firmware in one record, or "empty" when it holds neither controller.
std::string bayState(const EnclosureRecord& enclosure, int bay)
{
    // The blank after each role separates it from the firmware version. A null role marks an empty
    // bay and must be caught before the concatenation below, which cannot take a null pointer.
    const char* role = bay == enclosure.activeBay ? "Active " : bay == enclosure.standbyBay ? "Standby " : nullptr;
    if (role == nullptr)
        return "empty";
    return role + terminalText(enclosure.info[bay].fwVersion);
}

// Minutes are the largest unit: 59 gives "59 s", 60 gives "1 min 0 s" and 3725 gives "62 min 5 s".
std::string duration(long seconds)
{
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
}

} // namespace

// The two records must be separate copies, the first taken before the flash, or both sides of the
// arrow would read the same. A bay may change its role as well, as in "Bay 1: Active 4.30 ->
// Standby 4.40".
std::string buildUpdateSummary(const EnclosureRecord& before, const EnclosureRecord& after, long seconds,
                               const std::string& logPath)
{
    std::string summary = "Summary:\n";
    for (int bay = 1; bay <= 2; ++bay)
        summary += "  Bay " + std::to_string(bay) + ": " + bayState(before, bay) + " -> " + bayState(after, bay) + "\n";
    // A negative time is shown as "0 s".
    summary += "  Time taken: " + duration(std::max(seconds, 0L)) + "\n";
    summary += "  Log file: " + terminalText(logPath) + "\n\n";
    return summary;
}

// The summary is shown before the check, so an interactive user can see which bay is the Active
// even when the session turns out to be on the other one.
int showEnclosure(cvUpdateContext& context)
{
    const EnclosureRecord& enclosure = context.enclosure;
    context.out().show(buildEnclosureSummary(enclosure));
    if (enclosure.loggedInBay == enclosure.activeBay) {
        return 0;
    }
    context.out().report(STATUS_NOT_ON_ACTIVE, "");
    return STATUS_NOT_ON_ACTIVE;
}
