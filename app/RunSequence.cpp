/*
 * Takes one run through its phases strictly in order: options, discovery, update, controller logs.
 * A phase that returns 0 lets the next one start; any other value goes straight back to the
 * caller, without the closing report. Once all four have returned 0, the enclosure record becomes
 * the report text and the finish is reported.
 */
#include "app/RunSequence.h"

#include "app/Console.h"
#include "app/Status.h"
#include "app/Texts.h"
#include "app/Application.h"
#include "update/SafeText.h"

int runSequence(cvUpgrade& app, int argc, char** argv)
{
    if (const int status = app.parseArguments(argc, argv))
        return status;
    app.say("%s\n\n", cvText::CONNECTING);
    if (const int status = app.discoverEnclosure(true))
        return status;
    if (const int status = app.runUpdate())
        return status;
    if (const int status = app.writeControllerLogs())
        return status;

    // Read after runUpdate, not before it, because the report gives the versions found after the
    // reboot.
    const EnclosureRecord enclosure = app.context().enclosure;
    app.reportStatus(finalReportText(enclosure), STATUS_UPDATE_FINISHED);
    app.reportStatus(cvText::UPDATE_FINISHED, STATUS_UPDATE_FINISHED);
    app.out().deploymentLine("aa");
    return STATUS_UPDATE_FINISHED;
}

std::string finalReportText(const EnclosureRecord& enclosure)
{
    std::string text = cvText::FINAL_REPORT_HEAD;
    for (int bay = 1; bay <= 2; ++bay) {
        // info is indexed by the bay number itself. With activeBay neither 1 nor 2, no bay matches
        // and the heading is returned alone.
        if (bay != enclosure.activeBay)
            continue;
        const ControllerInfoEntry& info = enclosure.info[bay];
        text += "Product Name     : " + terminalText(info.name) + "\n";
        text += "Part Number      : " + terminalText(info.partNumber) + "\n";
        text += "Spare Part Number: " + terminalText(info.sparePartNumber) + "\n";
        text += "Serial Number    : " + terminalText(info.serialNumber) + "\n";
        text += "UUID             : " + terminalText(info.uuid) + "\n";
        text += "Manufacturer     : " + terminalText(info.manufacturer) + "\n";
        text += "Firmware Version : " + terminalText(info.fwVersion) + "\n";
        text += "Hardware Version : " + terminalText(info.hwVersion) + "\n";
    }
    return text;
}
