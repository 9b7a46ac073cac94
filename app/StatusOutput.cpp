/*
 * Picks the output mode from the settings, where deployment mode wins over silent if both are set,
 * and passes the application's messages on to its output object.
 */
#include "app/Application.h"
#include "app/Console.h"
#include "app/Status.h"

OutputMode outputModeFor(const cvSettings& settings)
{
    if (settings.deploymentMode)
        return OutputMode::Deployment;
    return settings.silent ? OutputMode::Silent : OutputMode::Interactive;
}

void cvUpgrade::printStatus(const std::string& message, int code)
{
    if (!quiet())
        printStatusLine(message, code);
}

void cvUpgrade::reportStatus(const std::string& text, int code)
{
    // The code goes first here, the reverse of this method's own parameter order.
    out().report(code, text);
}

void cvUpgrade::say(const char* format, const std::string& text)
{
    out().say(format, text);
}
