/*
 * Appends lines to the run's log and passes two shorthands on to out(); appendLog fails silently,
 * while writeLog also prints the failure.
 */
#include "app/Application.h"
#include "app/LogLine.h"
#include "app/Status.h"
#include "app/Texts.h"

int cvUpgrade::appendLog(const std::string& text, int code, bool noStamp)
{
    // Without a log path there is nothing to write, which counts as success.
    if (settings.logPath.empty())
        return 0;
    if (!appendLogLine(settings.logPath, formatLogLine(text, code, noStamp, std::time(nullptr))))
        return STATUS_LOG_FILE;
    return 0;
}

int cvUpgrade::writeLog(const std::string& text, int code, bool noStamp)
{
    const int status = appendLog(text, code, noStamp);
    if (status != 0)
        printStatus(cvText::LOG_FILE_ERROR, status);
    return status;
}

int cvUpgrade::logLine(const std::string& text)
{
    return out().logLine(text);
}

int cvUpgrade::logUnstamped(const std::string& text)
{
    return out().logUnstamped(text);
}
