/*
 * Completes the settings and sets up what the run needs before any work starts. The target comes
 * first because the log directory is named after it; once the log is open, the firmware file and
 * credentials are asked for, and last the command client and upgrade object are created. In quiet
 * mode nothing is asked, and a missing value ends the run with a status.
 */
#include <new>

#include "app/Console.h"
#include "app/TargetName.h"
#include "app/cvTerminal.h"
#include "app/cvTexts.h"
#include "app/cvUpgrade.h"

namespace {

// Prints the prompt and reads the answer; 0, or 4120/4166 already reported.
int askFor(cvUpgrade& app, const char* prompt, std::string& answer, char mask, bool beforeLog)
{
    printText(prompt);
    const int result = readTerminalLine(answer, mask);
    printText("\n");
    if (result == TERMINAL_LINE_READ)
        return 0;
    // Before the log is prepared, logPath holds at most the "-l" base: report on the console only.
    if (beforeLog)
        app.settings.logPath.clear();
    if (result == TERMINAL_CANCELLED) {
        app.reportStatus("", 4120);
        return 4120;
    }
    app.reportStatus(cvText::TERMINAL_ERROR, 4166);
    return 4166;
}

// An empty value is asked for once, or refused with silentMessage in silent or deployment mode.
int fillMissing(cvUpgrade& app, std::string& value, const char* silentMessage, const char* prompt, char mask)
{
    // A value from the command line or the environment is kept and not asked for again.
    if (!value.empty())
        return 0;
    if (app.quiet()) {
        app.reportStatus(silentMessage, 4140);
        return 4140;
    }
    return askFor(app, prompt, value, mask, false);
}

}  // namespace

int cvUpgrade::prepareRun(bool logGiven)
{
    if (!quiet())
        printText(std::string("\n") + cvText::BANNER + "\n" + cvText::COPYRIGHT + "\n\n");

    if (settings.target.empty()) {
        if (quiet())
            return 4141;
        if (const int status = askFor(*this, cvText::PROMPT_ADDRESS, settings.target, '\0', true))
            return status;
        // An answer typed here has not been through the command-line check, and it is about to
        // become a directory name.
        if (!isValidTarget(settings.target)) {
            printStatus(cvText::INVALID_PARAMETER, 4140);
            return 4140;
        }
    }

    if (const int status = prepareLogDirectory(logGiven)) {
        printStatus(std::string(cvText::LOG_FILE_ERROR) + " in " + settings.logPath, status);
        return status;
    }
    // The text's own newline and the one formatLogLine adds leave two empty lines between
    // sessions.
    writeLog("\n", LOG_PLAIN, true);
    if (const int status = writeLog(cvText::SESSION_STARTED, LOG_PLAIN, false)) {
        printStatus(std::string(cvText::LOG_FILE_ERROR) + " in " + settings.logPath, status);
        return status;
    }
    if (settings.insecure)
        writeLog(cvText::INSECURE_WARNING, LOG_PLAIN, false);

    // A discovery run needs no firmware file, but still needs the credentials below.
    if (!settings.discoveryOnly) {
        if (const int status = fillMissing(*this, settings.firmwareFile, cvText::SILENT_NEEDS_ALL,
                                           cvText::PROMPT_FIRMWARE, '\0'))
            return status;
    }
    if (const int status =
            fillMissing(*this, settings.userName, cvText::SILENT_NEEDS_CREDENTIALS, cvText::PROMPT_USER, '\0'))
        return status;
    if (const int status =
            fillMissing(*this, settings.password, cvText::SILENT_NEEDS_CREDENTIALS, cvText::PROMPT_PASSWORD, '*'))
        return status;

    if (!createCommandClient()) {
        reportStatus(cvText::EVENTS_CONNECTION_FAILED, 4166);
        return 4166;
    }
    // Running out of memory becomes a reported status instead of an exception leaving this method.
    try {
        upgradePath = std::make_unique<UpgradePath>();
    } catch (const std::bad_alloc&) {
        reportStatus(cvText::NO_MEMORY, 4166);
        return 4166;
    }
    return 0;
}
