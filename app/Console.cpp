#include "app/Console.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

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
    if (mode() == OutputMode::Interactive)
        app_.endRedrawnLine("\n");
}

void cvConsoleReporter::waitLine(const std::string& text)
{
    // The start of a wait is a step of the run too: the watch before the upload follows the image check with
    // no progress text, and an interruption during it must not leave a document without the image. Nothing
    // the document holds changes while a wait runs, so once a wait. Before the line is drawn, so that whoever
    // sees the line and signals finds the document up to date.
    if (!waiting_)
        app_.noteRunProgress();
    waiting_ = true;
    if (mode() == OutputMode::Interactive)
        app_.redrawLine(fitToColumns(text, terminalColumns()));
}

void cvConsoleReporter::endWaitLine()
{
    waiting_ = false;
    if (mode() == OutputMode::Interactive)
        app_.endRedrawnLine("");
}

void cvConsoleReporter::hint(const std::string& text)
{
    show(text + "\n\n");
}

bool cvConsoleReporter::showsHints() const
{
    return mode() == OutputMode::Interactive;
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
    const int status = app_.writeDiscoveryFile(report);
    if (status == 0)
        show(std::string(cvText::DISCOVERY_FILE_WRITTEN) + app_.settings.discoveryFilePath + "\n\n");
    return status;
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

int terminalColumns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return DEFAULT_COLUMNS;
}

namespace {
// Keeps the stall note as wide as the rate it stands in for, so that either overwrites the other.
constexpr int MAX_STALL_SHOWN = 9999;

std::string trailerText(ProgressTrailer trailer, bool debug)
{
    if (trailer.kind == ProgressTrailer::Rate && trailer.value >= 0)
        return " " + rightAligned(trailer.value, 5) + " KB/sec";
    if (trailer.kind == ProgressTrailer::Stalled)
        return " stall " + rightAligned(std::min(trailer.value, MAX_STALL_SHOWN), 4) + "s";
    if (trailer.kind == ProgressTrailer::QueueSize && trailer.value > 0 && debug)
        return "     Queue size: [" + rightAligned(trailer.value, 3) + "]";
    return std::string();
}
} // namespace

void cvUpgrade::drawProgress(const std::string& label, int value, int divisor, ProgressTrailer trailer)
{
    redrawLine(progressLine(label, value, divisor, trailerText(trailer, settings.debug), terminalColumns()));
}

void cvUpgrade::redrawLine(const std::string& line)
{
    std::string text = "\r" + line;
    // What a longer line drawn before left at the end.
    const std::size_t before = redrawnLength_.exchange(line.size());
    if (before > line.size())
        text.append(before - line.size(), ' ');
    printText(text);
}

void cvUpgrade::endRedrawnLine(const std::string& ending)
{
    const std::size_t before = redrawnLength_.exchange(0);
    if (ending.empty() && before > 0)
        printText("\r" + std::string(before, ' ') + "\r");
    else if (!ending.empty())
        printText(ending);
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
