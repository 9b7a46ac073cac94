/*
 * Rounds off a freshly parsed scenario in place: supplies a pair of controllers when the list is
 * empty, derives missing fields from each bay number, then tests that the answering bay is among
 * the controllers. The check comes last so that it also sees the supplied pair. The outcome is
 * reported through error alone, which stays untouched on success.
 */
#include "sim/ScenarioDefaults.h"

#include <algorithm>

namespace {

void fillIfEmpty(std::string& field, const std::string& value)
{
    if (field.empty())
        field = value;
}

void completeController(ControllerSpec& c)
{
    // The parser admits only bays 1 and 2, so the bay is one digit appended to a prefix: bay 2
    // gives part number CV-4410-002 and address 192.0.2.12.
    const std::string bay = std::to_string(c.bay);
    fillIfEmpty(c.name, "Corvanel Enclosure Controller");
    fillIfEmpty(c.partNumber, "CV-4410-00" + bay);
    fillIfEmpty(c.sparePartNumber, "CV-4410-S0" + bay);
    fillIfEmpty(c.serialNumber, "CVSN00000" + bay);
    fillIfEmpty(c.uuid, "4d2e6c10-0000-4000-8000-00000000000" + bay);
    fillIfEmpty(c.assetTag, "asset-" + bay);
    fillIfEmpty(c.manufacturer, "Corvanel");
    fillIfEmpty(c.hwVersion, "A" + bay);
    fillIfEmpty(c.fwVersion, "3.50");
    fillIfEmpty(c.cvName, "cv-bay" + bay);
    fillIfEmpty(c.macAddress, "02:00:5e:00:00:0" + bay);
    fillIfEmpty(c.ipAddress, "192.0.2.1" + bay);
    fillIfEmpty(c.netmask, "255.255.255.0");
    fillIfEmpty(c.gateway, "192.0.2.1");
    fillIfEmpty(c.elinkIpAddress, "169.254.1." + bay);
    fillIfEmpty(c.syslog, "Dec 13 10:00:00 cv-bay" + bay +
                              " kernel: controller started\n"
                              "Dec 13 10:00:05 cv-bay" +
                              bay + " cvd: enclosure management ready\n");
    // Filled only as a set: a scenario that gives mmHeight 50 alone keeps width and depth at 0.
    if (c.mmHeight == 0 && c.mmWidth == 0 && c.mmDepth == 0) {
        c.mmHeight = 44;
        c.mmWidth = 200;
        c.mmDepth = 310;
    }
    if (c.diagnostics.empty())
        c.diagnostics.assign(DIAGNOSTIC_VALUE_COUNT, 2); // NO_ERROR
    // A "boardType" in the scenario has already made this list non-empty, so the 3 does not join
    // it.
    if (c.extraData.empty())
        c.extraData.push_back({"BoardType", "3"});
}

} // namespace

void completeScenario(Scenario& scenario, std::string& error)
{
    if (scenario.controllers.empty()) {
        ControllerSpec active;
        active.bay = 1;
        active.role = 4;
        ControllerSpec standby;
        standby.bay = 2;
        standby.role = 1;
        scenario.controllers = {active, standby};
    }
    for (ControllerSpec& c : scenario.controllers)
        completeController(c);
    // A scenario listing only bay 2 must also set answeringBay to 2, because the default is 1.
    const bool answeringListed = std::any_of(scenario.controllers.begin(), scenario.controllers.end(),
                                             [&](const ControllerSpec& c) { return c.bay == scenario.answeringBay; });
    if (!answeringListed)
        error = "answeringBay " + std::to_string(scenario.answeringBay) + " holds no controller";
}
