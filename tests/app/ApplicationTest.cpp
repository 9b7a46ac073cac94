/*
 * Checks that the final report describes the controller in the active bay and no other. The two
 * bays get identities whose fields all carry the bay's tag and a prefix of their own, so a value
 * taken from the wrong bay or printed under the wrong label breaks the comparison. The expected
 * text is built separately, label by label.
 */
#include <gtest/gtest.h>

#include "app/Application.h"
#include "support/ExpectedTexts.h"

namespace {

ControllerInfoEntry identity(const std::string& tag)
{
    ControllerInfoEntry info;
    info.name = "name-" + tag;
    info.partNumber = "pn-" + tag;
    info.sparePartNumber = "spn-" + tag;
    info.serialNumber = "sn-" + tag;
    info.uuid = "uuid-" + tag;
    info.manufacturer = "mf-" + tag;
    info.fwVersion = "fw-" + tag;
    info.hwVersion = "hw-" + tag;
    return info;
}

std::string reportOf(const std::string& tag)
{
    return expected::FINAL_REPORT_HEAD + "Product Name     : name-" + tag +
           "\n"
           "Part Number      : pn-" +
           tag +
           "\n"
           "Spare Part Number: spn-" +
           tag +
           "\n"
           "Serial Number    : sn-" +
           tag +
           "\n"
           "UUID             : uuid-" +
           tag +
           "\n"
           "Manufacturer     : mf-" +
           tag +
           "\n"
           "Firmware Version : fw-" +
           tag +
           "\n"
           "Hardware Version : hw-" +
           tag + "\n";
}

TEST(FinalReport, ShowsTheActiveControllerOnly)
{
    EnclosureRecord enclosure;
    enclosure.info[1] = identity("one");
    enclosure.info[2] = identity("two");
    // Bays 0 and 3 have no identity in this enclosure, so their report is expected to be the bare
    // head, without empty fields.
    const struct {
        int activeBay;
        std::string expected;
    } cases[] = {
        {1, reportOf("one")},
        {2, reportOf("two")},
        {0, expected::FINAL_REPORT_HEAD},
        {3, expected::FINAL_REPORT_HEAD},
    };
    for (const auto& c : cases) {
        enclosure.activeBay = c.activeBay;
        EXPECT_EQ(finalReportText(enclosure), c.expected) << c.activeBay;
    }
}

} // namespace
