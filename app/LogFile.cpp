#include "app/LogLine.h"
#include "app/cvTexts.h"
#include "app/cvUpgrade.h"

int cvUpgrade::writeLog(const std::string& text, int code, bool noStamp)
{
    if (settings.logPath.empty())
        return 0;
    if (!appendLogLine(settings.logPath, formatLogLine(text, code, noStamp, std::time(nullptr)))) {
        printStatus(cvText::LOG_FILE_ERROR, 4167);
        return 4167;
    }
    return 0;
}
