// The discovery report and the enclosure summary built from a discovered enclosure.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "update/enclosureReport.h"

namespace {

void fillBay(EnclosureRecord& record, int bay, const std::string& suffix, bool here, bool link)
{
    ControllerInfoEntry& info = record.info[bay];
    info.bayNumber = bay;
    info.youAreHere = here;
    info.name = "Corvanel Controller";
    info.partNumber = "PN-" + suffix;
    info.sparePartNumber = "SP-" + suffix;
    info.serialNumber = "SN-" + suffix;
    info.assetTag = "AT-" + suffix;
    info.manufacturer = "QZ Systems";
    info.fwVersion = bay == 1 ? "3.50" : "3.40";
    record.status[bay].cvName = "cv-" + suffix;
    record.status[bay].operationalStatus = bay == 1 ? 2 : -1;
    record.network[bay].macAddress = "00:11:22:33:44:0" + suffix;
    record.network[bay].ipAddress = "10.0.0." + suffix;
    record.network[bay].netmask = "255.255.255.0";
    record.network[bay].linkActive = link;
}

// Expects 1 or 2, because 3 - activeBay picks the other bay: active 2 gives standby 1. The login
// follows the active bay, but the link is up in bay 1 whatever its role, so tests can tell link
// state from role.
EnclosureRecord twoControllers(int activeBay)
{
    EnclosureRecord record;
    record.rackName = "rack-7";
    record.activeBay = activeBay;
    record.standbyBay = 3 - activeBay;
    record.loggedInBay = activeBay;
    fillBay(record, 1, "1", activeBay == 1, true);
    fillBay(record, 2, "2", activeBay == 2, false);
    return record;
}

// Returns an empty string when the file cannot be opened, so a missing golden file fails the
// comparison with a non-empty report.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DiscoveryReport, MatchesTheGoldenFileForTwoControllers)
{
    // The whole text is compared, so a change in element order, indentation or line ends in the
    // report needs the same change in the golden file.
    EXPECT_EQ(buildDiscoveryReport(twoControllers(2)),
              readFile(std::string(CV_SOURCE_DIR) + "/tests/update/golden/cvdata-two-controllers.xml"));
}

TEST(DiscoveryReport, ShowsOnlyTheActiveAndStandbyBaysInBayOrder)
{
    EnclosureRecord single = twoControllers(2);
    // Standby bay 0 stands for no standby controller. Bay 1 still holds its data here, so the
    // report must choose bays by the role fields and not by which entries are filled.
    single.standbyBay = 0;
    const std::string report = buildDiscoveryReport(single);
    EXPECT_EQ(report.find("StandByCVInfo"), std::string::npos);
    EXPECT_NE(report.find("   <ActiveCVInfo>\n     <BayNumber>2</BayNumber>\n"), std::string::npos);

    const std::string both = buildDiscoveryReport(twoControllers(1));
    // With bay 1 active the active section comes first.
    EXPECT_LT(both.find("<ActiveCVInfo>"), both.find("<StandByCVInfo>"));
    // A default record names no bays, yet the report is still a complete document with an empty
    // rack name.
    EXPECT_EQ(buildDiscoveryReport(EnclosureRecord()),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n <CVInfo>\n  <RackName></RackName>\n </CVInfo>\n");
}

TEST(DiscoveryReport, EscapesControllerTexts)
{
    // An ampersand in the input must be escaped without touching those the escaping itself adds;
    // otherwise < would end up as &amp;lt; and not &lt;.
    EXPECT_EQ(escapeXml("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
    // Semicolons and # occur in XML character references but need no escaping on their own, so
    // this text stays as it is.
    EXPECT_EQ(escapeXml("plain text: 1/2 ; #x"), "plain text: 1/2 ; #x");

    EnclosureRecord record = twoControllers(1);
    // Unescaped, this text would close its element early and add one of its own, which the last
    // check below looks for.
    record.rackName = "R&D </RackName><Injected/>";
    // Bay 2 is the standby bay here and bay 1 below is the active one, so escaping is checked in
    // both controller sections and for both info and network data.
    record.info[2].serialNumber = "<SN>";
    record.network[1].ipAddress = "'10.0.0.1\"";
    const std::string report = buildDiscoveryReport(record);
    EXPECT_NE(report.find("  <RackName>R&amp;D &lt;/RackName&gt;&lt;Injected/&gt;</RackName>\n"), std::string::npos);
    EXPECT_NE(report.find("     <SerialNumber>&lt;SN&gt;</SerialNumber>\n"), std::string::npos);
    EXPECT_NE(report.find("     <IpAddress>&apos;10.0.0.1&quot;</IpAddress>\n"), std::string::npos);
    EXPECT_EQ(report.find("<Injected/>"), std::string::npos);
}

TEST(EnclosureSummary, ListsTheControllersInBayOrder)
{
    // Bay 2 is active, so the standby section comes first: the order follows the bay number, not
    // the role. The link line is independent of the role too, with Yes for standby bay 1 and No
    // for active bay 2. Spare part number, asset tag, MAC address, netmask and operational status
    // are filled in the record but must not appear. Each heading is underlined to its own length,
    // 10 dashes for Standby CV and 9 for Active CV, and a blank line ends each section, including
    // the last.
    EXPECT_EQ(buildEnclosureSummary(twoControllers(2)), "Corvanel Detected:  \n"
                                                        "==============================\n"
                                                        "Rack Name: rack-7\n\n"
                                                        "Standby CV\n----------\n"
                                                        "Bay Number: 1\n"
                                                        "CV IP Address: 10.0.0.1\n"
                                                        "Network Active: Yes\n"
                                                        "Logged in here: No\n"
                                                        "Name: Corvanel Controller\n"
                                                        "CV Name: cv-1\n"
                                                        "Part Number: PN-1\n"
                                                        "Serial Number: SN-1\n"
                                                        "Manufacturer: QZ Systems\n"
                                                        "Firmware Version: 3.50\n\n"
                                                        "Active CV\n---------\n"
                                                        "Bay Number: 2\n"
                                                        "CV IP Address: 10.0.0.2\n"
                                                        "Network Active: No\n"
                                                        "Logged in here: Yes\n"
                                                        "Name: Corvanel Controller\n"
                                                        "CV Name: cv-2\n"
                                                        "Part Number: PN-2\n"
                                                        "Serial Number: SN-2\n"
                                                        "Manufacturer: QZ Systems\n"
                                                        "Firmware Version: 3.40\n\n");
}

} // namespace
