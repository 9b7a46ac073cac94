#include "app/Console.h"

#include <algorithm>
#include <cstdio>

#include "app/Application.h"
#include "base/Status.h"
#include "app/Texts.h"
#include "update/Progress.h"

void printText(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void printStatusLine(const std::string& message, int code)
{
    if (isSuccessReport(code))
        printText("\n" + message + "\n\n");
    else
        printText("\n" + std::string(cvText::ERROR_PREFIX) + std::to_string(code) + ": " + message + "\n\n");
}

std::string fillFormat(const char* format, const std::string& text)
{
    std::string filled(format);
    const auto slot = filled.find("%s");
    if (slot != std::string::npos)
        filled.replace(slot, 2, text);
    return filled;
}

OutputMode cvConsoleReporter::mode() const
{
    return app_.outputMode.load();
}

void cvConsoleReporter::say(const char* format, const std::string& text)
{
    show(fillFormat(format, text));
    (void)logLine(text);
    // Each progress text marks a step of the run, which an interruption's document should know of.
    app_.noteRunProgress();
}

void cvConsoleReporter::show(const std::string& text)
{
    if (mode() == OutputMode::Interactive)
        printText(text);
}

int cvConsoleReporter::logLine(const std::string& text, LogFailure failure)
{
    return log(text, LOG_PLAIN, false, failure);
}

int cvConsoleReporter::logUnstamped(const std::string& text, LogFailure failure)
{
    return log(text, LOG_PLAIN, true, failure);
}

void cvConsoleReporter::report(int code, const std::string& text)
{
    const std::string message = statusMessage(code, text);
    app_.printStatus(message, code);
    (void)log(message, code, false, LogFailure::Shown);
    app_.noteRunProgress();
}

void cvConsoleReporter::logStatus(int code, const std::string& text, LogFailure failure)
{
    (void)log(statusMessage(code, text), code, false, failure);
}

void cvConsoleReporter::progress(const std::string& label, int percent, ProgressTrailer trailer)
{
    if (mode() == OutputMode::Interactive)
        app_.drawProgress(label, percent, PROGRESS_DIVISOR, trailer);
}

void cvConsoleReporter::endProgress()
{
    show("\n");
}

void cvConsoleReporter::deploymentLine(const std::string& tag)
{
    if (mode() == OutputMode::Deployment)
        printText("i cv " + tag + "\n");
}

int cvConsoleReporter::discoveryDocument(const std::string& report)
{
    // The deployment manager reads the report from the console even though it silences the rest.
    if (mode() != OutputMode::Silent)
        printText(report + "\n");
    return app_.writeDiscoveryFile(report);
}

void cvConsoleReporter::debugText(const std::string& text)
{
    if (app_.settings.debug)
        printText(text);
}

int cvConsoleReporter::confirm(const std::string& question)
{
    return app_.askYesNo(question);
}

int cvConsoleReporter::log(const std::string& text, int code, bool noStamp, LogFailure failure)
{
    return failure == LogFailure::Shown ? app_.writeLog(text, code, noStamp) : app_.appendLog(text, code, noStamp);
}

OutputMode outputModeFor(const cvSettings& settings)
{
    if (settings.deploymentMode)
        return OutputMode::Deployment;
    return settings.silent ? OutputMode::Silent : OutputMode::Interactive;
}

namespace {
// Keeps the stall note as wide as the rate it stands in for, so that either overwrites the other.
constexpr int MAX_STALL_SHOWN = 9999;
} // namespace

void cvUpgrade::drawProgress(const std::string& label, int value, int divisor, ProgressTrailer trailer)
{
    std::printf("\r%s%s%4d%s", label.c_str(), progressBar(value, divisor).c_str(), value, "%");
    std::fflush(stdout);
    if (trailer.kind == ProgressTrailer::Rate && trailer.value >= 0)
        std::printf(" %5d KB/sec", trailer.value);
    else if (trailer.kind == ProgressTrailer::Stalled)
        std::printf(" stall %4ds", std::min(trailer.value, MAX_STALL_SHOWN));
    else if (trailer.kind == ProgressTrailer::QueueSize && trailer.value > 0 && settings.debug)
        std::printf("     Queue size: [%3d]", trailer.value);
    std::fflush(stdout);
}

void cvUpgrade::printStatus(const std::string& message, int code)
{
    record.reportedCode = code;
    record.reportedMessage = message;
    if (!quiet())
        printStatusLine(message, code);
}

void cvUpgrade::reportStatus(const std::string& text, int code)
{
    out().report(code, text);
}

void cvUpgrade::say(const char* format, const std::string& text)
{
    out().say(format, text);
}
