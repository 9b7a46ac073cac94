#include "app/RunSequence.h"

#include "app/Console.h"
#include "app/FinalReport.h"
#include "app/cvTexts.h"
#include "app/cvUpgrade.h"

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

    const EnclosureRecord enclosure = app.enclosure;
    app.reportStatus(finalReportText(enclosure), 4020);
    app.reportStatus(cvText::UPDATE_FINISHED, 4020);
    if (app.settings.deploymentMode)
        printText("i cv aa\n");
    return 4020;
}
