// The discovery report and the enclosure summary built from a discovered enclosure.
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <filesystem>

#include "update/Reports.h"
#include "app/Application.h"
#include "support/TestSupport.h"
#include "support/ExpectedTexts.h"

namespace {

// Builds enclosure records by hand and checks the texts made from them: the XML discovery report,
// the enclosure summary and the summary after an update. fillBay derives a bay's values from a
// suffix, so a value that lands in the wrong bay shows, and twoControllers joins two such bays
// into the record that the report and enclosure summary tests start from and alter. The output
// tests instead fill the record inside an application object, choose a mode and compare what
// writeDiscoveryReport leaves on the console, in the file and in the log.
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
    // The firmware follows the bay, not the role: with bay 2 active, the Active shows 3.40 and the
    // Standby 3.50.
    info.fwVersion = bay == 1 ? "3.50" : "3.40";
    record.status[bay].cvName = "cv-" + suffix;
    record.status[bay].operationalStatus = bay == 1 ? 2 : -1;
    // The suffix ends both the MAC address and the IP address, so it has to be a single digit: 2
    // gives 00:11:22:33:44:02 and 10.0.0.2.
    record.network[bay].macAddress = "00:11:22:33:44:0" + suffix;
    record.network[bay].ipAddress = "10.0.0." + suffix;
    record.network[bay].netmask = "255.255.255.0";
    record.network[bay].linkActive = link;
}

EnclosureRecord twoControllers(int activeBay)
{
    EnclosureRecord record;
    record.rackName = "rack-7";
    record.activeBay = activeBay;
    // Swaps the two bays: 3 - 1 = 2 and 3 - 2 = 1. This holds for 1 and 2 alone, the bays filled
    // below.
    record.standbyBay = 3 - activeBay;
    record.loggedInBay = activeBay;
    // The login mark follows the active bay, but the link is up in bay 1 and down in bay 2
    // whichever is active. With bay 2 active the two flags therefore differ in both bays.
    fillBay(record, 1, "1", activeBay == 1, true);
    fillBay(record, 2, "2", activeBay == 2, false);
    return record;
}

TEST(DiscoveryReport, MatchesTheGoldenFileForTwoControllers)
{
    // The golden file is compared byte for byte, so a changed value in fillBay or twoControllers
    // needs the same change there.
    EXPECT_EQ(buildDiscoveryReport(twoControllers(2)),
              readWholeFile(std::string(CV_SOURCE_DIR) + "/tests/update/golden/cvdata-two-controllers.xml"));
}

TEST(DiscoveryReport, ShowsOnlyTheActiveAndStandbyBaysInBayOrder)
{
    EnclosureRecord single = twoControllers(2);
    // Bay 1 keeps all its values and loses just its role, which shows that the roles, not the
    // filled entries, decide which sections appear.
    single.standbyBay = 0;
    const std::string report = buildDiscoveryReport(single);
    EXPECT_EQ(report.find("StandByCVInfo"), std::string::npos);
    EXPECT_NE(report.find("   <ActiveCVInfo>\n     <BayNumber>2</BayNumber>\n"), std::string::npos);

    const std::string both = buildDiscoveryReport(twoControllers(1));
    EXPECT_LT(both.find("<ActiveCVInfo>"), both.find("<StandByCVInfo>"));
    // With no role given to either bay, both sections drop out, while the rack name stays as an
    // empty element.
    EXPECT_EQ(buildDiscoveryReport(EnclosureRecord()),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n <CVInfo>\n  <RackName></RackName>\n </CVInfo>\n");
}

TEST(DiscoveryReport, EscapesControllerTexts)
{
    EnclosureRecord record = twoControllers(1);
    // Unescaped, this name would close its own element and add another one to the document.
    record.rackName = "R&D </RackName><Injected/>";
    record.info[2].serialNumber = "<SN>";
    record.network[1].ipAddress = "'10.0.0.1\"";
    const std::string report = buildDiscoveryReport(record);
    EXPECT_NE(report.find("  <RackName>R&amp;D &lt;/RackName&gt;&lt;Injected/&gt;</RackName>\n"), std::string::npos);
    EXPECT_NE(report.find("     <SerialNumber>&lt;SN&gt;</SerialNumber>\n"), std::string::npos);
    EXPECT_NE(report.find("     <IpAddress>&apos;10.0.0.1&quot;</IpAddress>\n"), std::string::npos);
    EXPECT_EQ(report.find("<Injected/>"), std::string::npos);

    // The two control characters turn into question marks, but the line break becomes a character
    // reference, so the text after it cannot start a line of its own in the report.
    record.rackName = "\x1B]0;t\x07R\ni cv aa";
    EXPECT_NE(buildDiscoveryReport(record).find("  <RackName>?]0;t?R&#10;i cv aa</RackName>\n"), std::string::npos);
}

TEST(EnclosureSummary, ShowsEachControllerValueOnItsOwnLine)
{
    EnclosureRecord record = twoControllers(1);
    // Unlike in the XML report, a line break becomes a question mark here: the summary has no
    // references, and a kept break would put the rest of the name on a separate line.
    record.rackName = "\x1B[2JR\ni cv aa";
    // The literal is split because a hex escape takes in all hex digits that follow: joined, the 1
    // would become part of the escape.
    record.info[1].serialNumber = "S\r\x9B"
                                  "1m";
    const std::string summary = buildEnclosureSummary(record);
    EXPECT_NE(summary.find("Rack Name: ?[2JR?i cv aa\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Serial Number: S??1m\n"), std::string::npos) << summary;
    EXPECT_EQ(summary.find('\x1B'), std::string::npos);
}

TEST(EnclosureSummary, ListsTheControllersInBayOrder)
{
    // Bay 2 is active, so the Standby section comes first: the order is by bay, not by role. As
    // the whole text is compared, values missing here, such as the MAC address and the asset tag,
    // must stay out of the summary.
    EXPECT_EQ(buildEnclosureSummary(twoControllers(2)), expected::ENCLOSURE_HEAD +
                                                            "\n"
                                                            "==============================\n"
                                                            "Rack Name: rack-7\n\n" +
                                                            expected::STANDBY_SECTION +
                                                            "Bay Number: 1\n"
                                                            "CV IP Address: 10.0.0.1\n"
                                                            "Network Active: Yes\n"
                                                            "Logged in here: No\n"
                                                            "Name: Corvanel Controller\n"
                                                            "CV Name: cv-1\n"
                                                            "Part Number: PN-1\n"
                                                            "Serial Number: SN-1\n"
                                                            "Manufacturer: QZ Systems\n"
                                                            "Firmware Version: 3.50\n\n" +
                                                            expected::ACTIVE_SECTION +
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

// Where the discovery report goes in each output mode.
namespace {

class DiscoveryReportOutputTest : public ScratchDirectory {
protected:
    // Call this before writeDiscoveryReport: it points the log and the report into the test's
    // directory and describes a lone Active in bay 1. The rack name needs escaping, so the written
    // file also shows that the escaped form is what goes out.
    void prepare(cvUpgrade& app)
    {
        app.settings.logPath = dir_ + "/cv.log";
        app.settings.discoveryFilePath = dir_ + "/cvdata.xml";
        app.context().enclosure.rackName = "rack <9>";
        app.context().enclosure.activeBay = 1;
        app.context().enclosure.info[1].bayNumber = 1;
        app.context().enclosure.info[1].fwVersion = "3.50";
    }
};

TEST_F(DiscoveryReportOutputTest, PrintsUnlessSilentAndAlwaysForTheDeploymentManager)
{
    // Deployment mode outranks silent: with both set the report is still printed. The path line
    // belongs to interactive mode alone, since the deployment manager gets just the report.
    const struct {
        const char* name;
        bool silent, deployment, printed, pathShown;
    } cases[] = {
        {"interactive", false, false, true, true},
        {"silent", true, false, false, false},
        {"deployment", false, true, true, false},
        {"deployment and silent", true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one directory and the whole log is compared below, so entries of the
        // case before must not remain. On the first pass there is no file, which remove accepts.
        std::filesystem::remove(dir_ + "/cv.log");
        cvUpgrade app;
        prepare(app);
        app.settings.silent = c.silent;
        app.settings.deploymentMode = c.deployment;
        // The mode is derived from the settings, so both flags have to be set before this line.
        app.outputMode = outputModeFor(app.settings);
        const std::string report = buildDiscoveryReport(app.context().enclosure);
        testing::internal::CaptureStdout();
        app.writeDiscoveryReport();
        // Interactive mode names the file after the report.
        const std::string path = c.pathShown ? "Discovery file: " + dir_ + "/cvdata.xml\n\n" : "";
        // The report already ends with a line break, so the added one leaves an empty line after
        // it.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed ? report + "\n" + path : "");
        // The file is written in all four modes, silent included, and without the extra line break
        // of the console.
        EXPECT_EQ(readWholeFile(dir_ + "/cvdata.xml"), report);
        EXPECT_NE(report.find("<RackName>rack &lt;9&gt;</RackName>"), std::string::npos);
        const std::string log = readWholeFile(dir_ + "/cv.log");
        EXPECT_EQ(stampsMarked(log), "@ " + expected::DISCOVERY_FINISHED + "\n");
    }
}

TEST_F(DiscoveryReportOutputTest, UnwritableFileIsReportedAndEndsTheDiscoveryWith4168)
{
    cvUpgrade app;
    prepare(app);
    // A directory in the report's place makes opening it for writing fail even for root, whom file
    // permissions would not stop.
    std::filesystem::create_directory(app.settings.discoveryFilePath);
    testing::internal::CaptureStdout();
    EXPECT_EQ(app.writeDiscoveryReport(), 4168);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        console.find("\nError: 4168: " + expected::DISCOVERY_FILE_FAILED_IN + app.settings.discoveryFilePath + "\n\n"),
        std::string::npos)
        << console;
    const std::string log = readWholeFile(dir_ + "/cv.log");
    // The closing entry follows the error, so the log shows the end of the discovery even when the
    // file could not be written.
    EXPECT_EQ(stampsMarked(log), "@ ROLLKIT_CV_ERR:4168:" + expected::DISCOVERY_FILE_FAILED_MESSAGE + "\n@ " +
                                     expected::DISCOVERY_FINISHED + "\n");
}

} // namespace

namespace {

TEST(UpdateSummary, BothBaysBeforeAndAfterTheTimeAndTheLog)
{
    EnclosureRecord before;
    before.activeBay = 1;
    before.standbyBay = 2;
    before.info[1].fwVersion = "3.50";
    before.info[2].fwVersion = "3.40";
    EnclosureRecord after;
    // The new record gives bay 1 no role, which the summary shows as empty. Bay 2 changes from
    // Standby to Active because each side of the arrow takes its role from its own record.
    after.activeBay = 2;
    after.info[2].fwVersion = "3.60";
    // 125 seconds are 2 * 60 + 5, hence 2 min 5 s; below a minute, as with 59, the minutes are
    // left out.
    EXPECT_EQ(buildUpdateSummary(before, after, 125, "/var/qz/log/10.0.0.1/cv.log"),
              "Summary:\n  Bay 1: Active 3.50 -> empty\n  Bay 2: Standby 3.40 -> Active 3.60\n"
              "  Time taken: 2 min 5 s\n  Log file: /var/qz/log/10.0.0.1/cv.log\n\n");
    EXPECT_NE(buildUpdateSummary(after, after, 59, "/l").find("  Time taken: 59 s\n"), std::string::npos);
}

} // namespace
