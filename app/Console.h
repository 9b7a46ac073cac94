// The console: standard output, flushed after every print, and the program's
// reporter, which sends each report to the console, the log file and the
// discovery file as the output mode chosen from the options decides.
#pragma once

#include <string>

#include "base/Settings.h"
#include "update/Reporter.h"

void printText(const std::string& text);
// The console line of a status report, whatever the output mode.
void printStatusLine(const std::string& message, int code);
// format with its one "%s" replaced by text; no other conversion is interpreted.
std::string fillFormat(const char* format, const std::string& text);

class cvUpgrade;

class cvConsoleReporter : public cvReporter {
public:
    explicit cvConsoleReporter(cvUpgrade& app) : app_(app) {}

    OutputMode mode() const override;
    void say(const char* format, const std::string& text) override;
    void show(const std::string& text) override;
    int logLine(const std::string& text, LogFailure failure = LogFailure::Shown) override;
    int logUnstamped(const std::string& text, LogFailure failure = LogFailure::Shown) override;
    void report(int code, const std::string& text) override;
    void logStatus(int code, const std::string& text, LogFailure failure = LogFailure::Shown) override;
    void progress(const std::string& label, int percent, ProgressTrailer trailer) override;
    void endProgress() override;
    void waitLine(const std::string& text) override;
    void endWaitLine() override;
    void hint(const std::string& text) override;
    bool showsHints() const override;
    void deploymentLine(const std::string& tag) override;
    int discoveryDocument(const std::string& report) override;
    void debugText(const std::string& text) override;
    int confirm(const std::string& question) override;

private:
    int log(const std::string& text, int code, bool noStamp, LogFailure failure);

    cvUpgrade& app_;
    // Between the first waitLine of a wait and its endWaitLine.
    bool waiting_ = false;
};

// Columns of the terminal on standard output; 80 when it is no terminal or does not say.
int terminalColumns();

// The output mode the options ask for: deployment mode wins over silent mode.
OutputMode outputModeFor(const cvSettings& settings);
