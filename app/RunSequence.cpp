#include "app/RunSequence.h"

#include "app/Console.h"
#include "app/FinalReport.h"
#include "app/Status.h"
#include "app/Texts.h"
#include "app/Application.h"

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
    app.reportStatus(finalReportText(enclosure), STATUS_UPDATE_FINISHED);
    app.reportStatus(cvText::UPDATE_FINISHED, STATUS_UPDATE_FINISHED);
    app.out().deploymentLine("aa");
    return STATUS_UPDATE_FINISHED;
}
