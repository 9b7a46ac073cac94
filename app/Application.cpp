/*
 * Drives one update run from the command line to its final status. runPhases parses the options,
 * discovers the enclosure, updates it, writes the controller logs and prints the report and
 * summary, stopping early when a phase fails. runSequence passes whatever status results to
 * finishResultDocument, so a failed run gets its result document too. Most other methods forward
 * to free functions that share context_, while record gathers what the result document is built
 * from.
 */
#include "app/Application.h"

#include <cstdlib>
#include <ctime>

#include "base/Status.h"
#include "app/Texts.h"
#include "update/CommandResult.h"
#include "update/ControllerLogs.h"
#include "update/Discovery.h"
#include "update/FirmwareImage.h"
#include "update/Flash.h"
#include "update/Progress.h"
#include "update/Reports.h"
#include "update/SafeText.h"
#include "update/UpdateProcedure.h"
#include "update/VersionPolicy.h"

namespace {

// getenv returns null for an unset variable, and a std::string must not be built from null, so
// unset becomes empty. Callers cannot tell an unset variable from an empty one.
std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

cvUpgrade::cvUpgrade()
    : environmentAddress(environmentValue("CV_ADDRESS")), environmentUserName(environmentValue("CV_USERNAME")),
      environmentPassword(environmentValue("CV_PASSWORD"))
{
    record.started = std::time(nullptr);
}

int cvUpgrade::discoverEnclosure(bool reportLoginFailure)
{
    // The leading :: is needed here and in the forwarders below: inside the class the plain name
    // finds the member first, which hides the free function and does not take these arguments.
    return ::discoverEnclosure(context_, out(), reportLoginFailure);
}

void cvUpgrade::awaitCommand(int code)
{
    ::awaitCommand(context_.client.get(), *context_.clock, code);
}

int cvUpgrade::checkCommandResult(bool report)
{
    // With report false the callee gets a null reporter in place of the console's.
    return commandResult(context_.client.get(), report ? &out() : nullptr);
}

int cvUpgrade::reportClientError()
{
    return ::reportClientError(context_.client.get(), out());
}

int cvUpgrade::writeDiscoveryReport()
{
    return ::writeDiscoveryReport(context_);
}

int cvUpgrade::showEnclosure()
{
    return ::showEnclosure(context_);
}

void cvUpgrade::findFirmwareDirectory()
{
    ::findFirmwareDirectory(context_);
}

int cvUpgrade::applyVersionPolicy()
{
    return ::applyVersionPolicy(context_);
}

int cvUpgrade::runUpdate()
{
    return ::runUpdate(context_);
}

bool cvUpgrade::checkFlashInProgress(int seconds)
{
    return ::checkFlashInProgress(context_, seconds);
}

int cvUpgrade::flashAndRecover(const cvUploadImage& image, int versionCode, bool intermediate)
{
    return ::flashAndRecover(context_, image, versionCode, intermediate);
}

int cvUpgrade::flashImage(const cvUploadImage& image, bool intermediate)
{
    return ::flashImage(context_, image, intermediate);
}

void cvUpgrade::resetDiscovery()
{
    ::resetDiscovery(context_);
}

int cvUpgrade::fetchControllerLogs()
{
    return ::fetchControllerLogs(context_);
}

int cvUpgrade::writeControllerLogs()
{
    return ::writeControllerLogs(context_);
}

void cvUpgrade::endProgressLine()
{
    out().endProgress();
}

void cvUpgrade::noteEvent(int batchSize)
{
    ::noteEvent(context_, batchSize);
}

void cvUpgrade::resetStatistics(bool restartAtNextEvent)
{
    ::resetStatistics(context_.statistics, restartAtNextEvent);
}

void cvUpgrade::printStatistics()
{
    ::printStatistics(context_.statistics, out());
}

namespace {

int runPhases(cvUpgrade& app, int argc, char** argv)
{
    if (const int status = app.parseArguments(argc, argv))
        return status;
    // Taken from the context's clock after parsing, so the duration in the summary leaves out the
    // time spent on the options. record.started is earlier and comes from std::time.
    const std::time_t started = app.context().clock->now();
    app.say("%s\n\n", cvText::CONNECTING);
    if (const int status = app.discoverEnclosure(true))
        return status;
    // Copied before the update, because the context's enclosure is read again afterwards as the
    // state to compare with.
    app.record.before = app.context().enclosure;
    // Must follow the assignment above, so that a document prepared for an interruption is built
    // from a record that already holds the enclosure's earlier state.
    app.noteRunProgress();
    const int updated = app.runUpdate();
    // Controllers back at another version than flashed have their logs to tell why.
    if (updated != 0 && updated != STATUS_VERSION_NOT_TAKEN)
        return updated;
    const int logged = app.writeControllerLogs();
    // Only STATUS_VERSION_NOT_TAKEN can still be non-zero here. It outranks a log failure: if both
    // occurred, the run ends with the update's status and logged is dropped.
    if (updated != 0)
        return updated;
    // After a good update, a failure to write the logs still ends the run, before the final report
    // and summary are shown.
    if (logged != 0)
        return logged;

    const EnclosureRecord enclosure = app.context().enclosure;
    app.reportStatus(finalReportText(enclosure), STATUS_UPDATE_FINISHED);
    app.reportStatus(cvText::UPDATE_FINISHED, STATUS_UPDATE_FINISHED);
    app.out().deploymentLine("aa");
    app.out().show(buildUpdateSummary(*app.record.before, enclosure,
                                      static_cast<long>(app.context().clock->now() - started), app.settings.logPath));
    return STATUS_UPDATE_FINISHED;
}

} // namespace

int runSequence(cvUpgrade& app, int argc, char** argv)
{
    return app.finishResultDocument(runPhases(app, argc, argv));
}

void cvUpgrade::noteRunProgress()
{
    // Builds the whole text ahead of time with STATUS_CANCELLED, as if the run stopped now. The
    // console reporter repeats this at each progress text and status report, so the prepared text
    // follows the record.
    if (resultFile.isOpen())
        resultFile.prepareInterrupted(
            resultDocumentText(settings, context_, record, STATUS_CANCELLED, std::time(nullptr)));
}

int cvUpgrade::finishResultDocument(int status)
{
    if (!resultFile.isOpen())
        return status;
    if (resultFile.write(resultDocumentText(settings, context_, record, status, std::time(nullptr))))
        return status;
    // A failed write replaces the run's status, whether that was success or an earlier failure.
    reportStatus(settings.resultFile, STATUS_RESULT_FILE);
    return STATUS_RESULT_FILE;
}

std::string finalReportText(const EnclosureRecord& enclosure)
{
    std::string text = cvText::FINAL_REPORT_HEAD;
    for (int bay = 1; bay <= 2; ++bay) {
        // Bays count from 1 and index info directly: with activeBay 2, the first pass is skipped
        // and the second prints info[2]. Any other value than 1 or 2 leaves just the heading.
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
