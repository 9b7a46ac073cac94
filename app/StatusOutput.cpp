#include "app/Console.h"
#include "app/Status.h"
#include "app/Application.h"

void cvUpgrade::printStatus(const std::string& message, int code)
{
    if (!quiet())
        printStatusLine(message, code);
}

void cvUpgrade::reportStatus(const std::string& text, int code)
{
    const std::string message = statusMessage(code, text);
    printStatus(message, code);
    writeLog(message, code, false);
}

void cvUpgrade::say(const char* format, const std::string& text)
{
    if (!quiet())
        printText(fillFormat(format, text));
    logLine(text);
}
