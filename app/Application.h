// The application object: run settings, working records and every operation
// of the driver (app/) and the update procedure (update/).
//
// Each section below is owned by the folder that implements it; edit only
// your own section.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "app/ConsoleReporter.h"
#include "app/Settings.h"
#include "commands/CommandClient.h"
#include "update/Clock.h"
#include "update/EnclosureRecord.h"
#include "update/Progress.h"
#include "update/Reporter.h"
#include "update/UpgradePath.h"

class cvUpgrade {
public:
    cvUpgrade();

    cvSettings settings;
    EventStatistics statistics;
    std::string firmwareDirectory;
    bool enhancedFlash = false;
    int targetVersionCode = 0;
    EnclosureRecord enclosure;
    std::unique_ptr<cvCommandClient> client;
    std::unique_ptr<UpgradePath> upgradePath;
    // Read by the signal handlers.
    std::atomic<bool> flashInProgress{false};
    // Chosen once from the options (outputModeFor); the signal handlers read it too.
    std::atomic<OutputMode> outputMode{OutputMode::Interactive};
    // Every wait of the update procedure; tests put in a clock of their own.
    cvClock* clock = &systemClock();
    // Where the procedure's output goes: the console and the log, unless a test records it.
    cvConsoleReporter consoleReporter{*this};
    cvReporter* reporter = &consoleReporter;
    cvReporter& out() { return *reporter; }

    // ---- driver (app/) ----
    int parseArguments(int argc, char** argv);
    // The options and the environment, before the root check: 0, or an invalid parameter or the usage shown (already
    // reported).
    int readCommandLine(int argc, char** argv, bool& logGiven);
    void printUsage();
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
    // True when the console is quiet (silent or deployment mode).
    bool quiet() const { return outputMode.load() != OutputMode::Interactive; }
    // Values of CV_ADDRESS, CV_USERNAME and CV_PASSWORD captured at construction.
    std::string environmentAddress;
    std::string environmentUserName;
    std::string environmentPassword;

    // ---- discovery, report, image, intermediate steps, policy (update/) ----
    int discoverEnclosure(bool reportLoginFailure);
    void awaitCommand(int code);
    int checkCommandResult(bool report);
    int reportClientError();
    void writeDiscoveryReport();
    int showEnclosure();
    void findFirmwareDirectory();
    int applyVersionPolicy();

    // ---- flashing, progress display, update procedure (update/) ----
    int runUpdate();
    bool checkFlashInProgress(int seconds);
    int flashAndRecover(const std::string& imagePath, bool intermediate);
    int flashImage(const std::string& imagePath, bool intermediate);
    void resetDiscovery();
    int fetchControllerLogs();
    int writeControllerLogs();
    void drawProgress(const std::string& label, int value, int divisor, ProgressTrailer trailer);
    void endProgressLine();
    void noteEvent(int batchSize);
    void resetStatistics(bool restartAtNextEvent);
    void printStatistics();
};

// The output mode the options ask for: deployment mode wins over silent mode.
OutputMode outputModeFor(const cvSettings& settings);
