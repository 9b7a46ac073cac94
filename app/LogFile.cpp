#include "app/LogLine.h"
#include "app/Status.h"
#include "app/Texts.h"
#include "app/Application.h"

int cvUpgrade::writeLog(const std::string& text, int code, bool noStamp)
{
    if (settings.logPath.empty())
        return 0;
    if (!appendLogLine(settings.logPath, formatLogLine(text, code, noStamp, std::time(nullptr)))) {
        printStatus(cvText::LOG_FILE_ERROR, STATUS_LOG_FILE);
        return STATUS_LOG_FILE;
    }
    return 0;
}

int cvUpgrade::logLine(const std::string& text)
{
    return writeLog(text, LOG_PLAIN, false);
}

int cvUpgrade::logUnstamped(const std::string& text)
{
    return writeLog(text, LOG_PLAIN, true);
}
