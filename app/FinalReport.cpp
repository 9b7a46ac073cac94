/*
 * Builds the closing report as a heading followed by the active controller's identity, one
 * labelled line per value.
 */
#include "app/FinalReport.h"

#include "app/Texts.h"

std::string finalReportText(const EnclosureRecord& enclosure)
{
    std::string text = cvText::FINAL_REPORT_HEAD;
    for (int bay = 1; bay <= 2; ++bay) {
        // With activeBay 1 only info[1] is printed; when it is neither 1 nor 2, the heading is
        // returned alone.
        if (bay != enclosure.activeBay)
            continue;
        const ControllerInfoEntry& info = enclosure.info[bay];
        text += "Product Name     : " + info.name + "\n";
        text += "Part Number      : " + info.partNumber + "\n";
        text += "Spare Part Number: " + info.sparePartNumber + "\n";
        text += "Serial Number    : " + info.serialNumber + "\n";
        text += "UUID             : " + info.uuid + "\n";
        text += "Manufacturer     : " + info.manufacturer + "\n";
        text += "Firmware Version : " + info.fwVersion + "\n";
        text += "Hardware Version : " + info.hwVersion + "\n";
    }
    return text;
}
