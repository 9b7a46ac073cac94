/*
 * Turns the discovered enclosure record into the text shown to the user, one section per
 * controller that has a role. showEnclosure prints that text first and then tells its caller,
 * through the status, whether the session is on the active controller. Both rely on discovery
 * having filled the record.
 */
#include "app/Status.h"
#include "app/Texts.h"
#include "app/Application.h"
#include "update/enclosureReport.h"

namespace {

std::string yesNo(bool value)
{
    return value ? "Yes\n" : "No\n";
}

std::string controllerSection(const EnclosureRecord& enclosure, int bay, bool active)
{
    const ControllerInfoEntry& info = enclosure.info[bay];
    const ControllerNetworkEntry& network = enclosure.network[bay];
    // The dashes match the length of each heading, nine or ten characters.
    std::string section = active ? "Active CV\n---------\n" : "Standby CV\n----------\n";
    section += "Bay Number: " + std::to_string(info.bayNumber) + "\n";
    section += "CV IP Address: " + network.ipAddress + "\n";
    section += "Network Active: " + yesNo(network.linkActive);
    section += "Logged in here: " + yesNo(info.youAreHere);
    section += "Name: " + info.name + "\n";
    section += "CV Name: " + enclosure.status[bay].cvName + "\n";
    section += "Part Number: " + info.partNumber + "\n";
    section += "Serial Number: " + info.serialNumber + "\n";
    section += "Manufacturer: " + info.manufacturer + "\n";
    section += "Firmware Version: " + info.fwVersion + "\n\n";
    return section;
}

} // namespace

std::string buildEnclosureSummary(const EnclosureRecord& enclosure)
{
    std::string summary = std::string(cvText::DETECTED) + "\n";
    summary += "==============================\n";
    summary += "Rack Name: " + enclosure.rackName + "\n\n";
    // Sections follow bay order, not role: with activeBay 2 and standbyBay 1 the Standby section
    // comes first. A role left at 0 matches no bay and prints nothing.
    for (int bay = 1; bay <= 2; ++bay) {
        if (bay == enclosure.activeBay) {
            summary += controllerSection(enclosure, bay, true);
        } else if (bay == enclosure.standbyBay) {
            summary += controllerSection(enclosure, bay, false);
        }
    }
    return summary;
}

int cvUpgrade::showEnclosure()
{
    out().show(buildEnclosureSummary(enclosure));
    if (enclosure.loggedInBay == enclosure.activeBay) {
        return 0;
    }
    reportStatus("", STATUS_NOT_ON_ACTIVE);
    return STATUS_NOT_ON_ACTIVE;
}
