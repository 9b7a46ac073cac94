// The application object and its run: the run settings, the output mode, the
// console reporter and the update procedure's context, with every operation of
// the driver, and the phases main takes it through. The operations of the
// update procedure keep their names here and hand the context to update/.
#pragma once

#include <atomic>
#include <string>

#include "app/Console.h"
#include "app/ResultDocument.h"
#include "app/TrustedFiles.h"
#include "base/Settings.h"
#include "update/Reporter.h"
#include "update/UpdateContext.h"

class cvUpgrade {
public:
    cvUpgrade();

    cvSettings settings;
    // Chosen once from the options (outputModeFor); the signal handlers read it too.
    std::atomic<OutputMode> outputMode{OutputMode::Interactive};
    // The console and the log; the context's reporter unless a test puts in its own.
    cvConsoleReporter consoleReporter{*this};

    // The client, the clock, the reporter and the records of the update procedure.
    cvUpdateContext& context() { return context_; }
    cvReporter& out() { return context_.out(); }

    // ---- driver (app/) ----
    int parseArguments(int argc, char** argv);
    // The options and the environment, before the root check: 0, or an invalid parameter or the usage shown (already
    // reported).
    int readCommandLine(int argc, char** argv, bool& logGiven);
    void printUsage();
    void printVersion();
    int prepareLogDirectory(bool logGiven);
    int prepareRun(bool logGiven);
    bool createCommandClient();
    // Asks "<question>? (yes/no) "; 0 when confirmed, else a cancellation or terminal failure (already reported).
    int askYesNo(const std::string& question);
    void reportStatus(const std::string& text, int code);
    void printStatus(const std::string& message, int code);
    // format is one of the program's fixed printf formats with one %s.
    void say(const char* format, const std::string& text);
    int writeLog(const std::string& text, int code, bool noStamp);
    // writeLog without the console line of a failure.
    int appendLog(const std::string& text, int code, bool noStamp);
    // A plain log line, with and without its time stamp; 0 or STATUS_LOG_FILE (already shown).
    int logLine(const std::string& text);
    int logUnstamped(const std::string& text);
    int writeDiscoveryFile(const std::string& text);
    // Where and why the last write of the log or the discovery file failed (empty reason: none did).
    cvFileFailure fileFailure;
    // The line after a reported 4167 or 4168 that names fileFailure; nothing when it is not known.
    void hintFileFailure();
    // The console's progress line: the label, the bar, the percentage and the trailer.
    void drawProgress(const std::string& label, int value, int divisor, ProgressTrailer trailer);
    // The line redrawn in place (progress and waits): line replaces what the last redraw showed.
    void redrawLine(const std::string& line);
    // Ends the redrawn line with ending, or clears it when ending is empty.
    void endRedrawnLine(const std::string& ending);
    // True when the console is quiet (silent or deployment mode).
    bool quiet() const { return outputMode.load() != OutputMode::Interactive; }
    // The result document ("-json"): where it goes and what the driver notes for it.
    cvResultFile resultFile;
    cvRunRecord record;
    // Writes the document of a run that ended with status, when one was asked for; status, or
    // STATUS_RESULT_FILE (reported) when it cannot be written.
    int finishResultDocument(int status);
    // Keeps the document of an interruption current with what the run knows by now.
    void noteRunProgress();
    // Values of CV_ADDRESS, CV_USERNAME and CV_PASSWORD captured at construction.
    std::string environmentAddress;
    std::string environmentUserName;
    std::string environmentPassword;

    // ---- the update procedure (update/), on the context ----
    int discoverEnclosure(bool reportLoginFailure);
    void awaitCommand(int code);
    int checkCommandResult(bool report);
    int reportClientError();
    int writeDiscoveryReport();
    int showEnclosure();
    void findFirmwareDirectory();
    int applyVersionPolicy();
    int runUpdate();
    bool checkFlashInProgress(int seconds);
    int flashAndRecover(const cvUploadImage& image, int versionCode, bool intermediate);
    int flashImage(const cvUploadImage& image, bool intermediate);
    void resetDiscovery();
    int fetchControllerLogs();
    int writeControllerLogs();
    void endProgressLine();
    void noteEvent(int batchSize);
    void resetStatistics(bool restartAtNextEvent);
    void printStatistics();

private:
    cvUpdateContext context_{settings, consoleReporter};
    // Columns of the line redrawn in place, 0 when none is open; the signal thread clears it too.
    std::atomic<std::size_t> redrawnLength_{0};
};

// The phases of one run, in order; the first non-zero status ends it. Status of the run:
// STATUS_UPDATE_FINISHED after a complete update, else the failing phase's.
int runSequence(cvUpgrade& app, int argc, char** argv);

// The text of the report printed after a complete update:
// "CV Firmware Version after REBOOT:\n" and the Active controller's identity.
std::string finalReportText(const EnclosureRecord& enclosure);
