// Everything the update procedure tells the user, the log and the deployment
// manager goes through one cvReporter. The output mode is chosen once, from
// the options; an implementation decides per channel what that mode shows.
#pragma once

#include <string>

enum class OutputMode {
    Interactive, // console, log and prompts
    Silent,      // log only
    Deployment,  // log, deployment-manager lines and the discovery report
};

// What follows the percentage of a progress line.
struct ProgressTrailer {
    enum Kind { None, Rate, QueueSize, Stalled };
    Kind kind = None;
    int value = 0; // kilobytes per second, the size of the event batch, or the seconds without progress

    static ProgressTrailer none() { return {}; }
    static ProgressTrailer rate(int kilobytesPerSecond) { return {Rate, kilobytesPerSecond}; }
    static ProgressTrailer queueSize(int batchSize) { return {QueueSize, batchSize}; }
    static ProgressTrailer stalled(int seconds) { return {Stalled, seconds}; }
};

// Whether a log write that fails is shown on the console (unless the mode is quiet).
enum class LogFailure { Shown, Hidden };

class cvReporter {
public:
    virtual ~cvReporter() = default;

    virtual OutputMode mode() const = 0;
    // format (a fixed text with one "%s") filled with text on the console, and text as a plain log line.
    virtual void say(const char* format, const std::string& text) = 0;
    // Console only: nothing unless interactive.
    virtual void show(const std::string& text) = 0;
    // Plain log lines, with and without the time stamp; 0 or STATUS_LOG_FILE (already shown).
    virtual int logLine(const std::string& text, LogFailure failure = LogFailure::Shown) = 0;
    virtual int logUnstamped(const std::string& text, LogFailure failure = LogFailure::Shown) = 0;
    // A status with its message: the console error line and the log entry.
    virtual void report(int code, const std::string& text) = 0;
    // The log entry of a status report alone.
    virtual void logStatus(int code, const std::string& text, LogFailure failure = LogFailure::Shown) = 0;
    // The progress line, redrawn in place; endProgress closes it.
    virtual void progress(const std::string& label, int percent, ProgressTrailer trailer) = 0;
    virtual void endProgress() = 0;
    // What a wait is doing and how long is left, on a line redrawn in place as
    // the progress line is; endWaitLine clears it. Interactive console only,
    // never logged.
    virtual void waitLine(const std::string& text) = 0;
    virtual void endWaitLine() = 0;
    // One line after a reported error that says what to do about it.
    // Interactive console only, never logged.
    virtual void hint(const std::string& text) = 0;
    // Whether hint shows anything: a hint that costs a lookup is composed only then.
    virtual bool showsHints() const = 0;
    // "i cv <tag>" for the deployment manager; nothing in the other modes.
    virtual void deploymentLine(const std::string& tag) = 0;
    // The discovery report: on the console unless silent, and into the discovery file; 0 or
    // STATUS_DISCOVERY_FILE (already shown) when the file could not be written whole.
    virtual int discoveryDocument(const std::string& report) = 0;
    // Text shown only with "-debug".
    virtual void debugText(const std::string& text) = 0;
    // Asks "<question>? (yes/no) "; 0 when confirmed, else the status already reported.
    virtual int confirm(const std::string& question) = 0;
};

// Keeps the console quiet while the controllers do not answer yet after a
// reboot; the log still receives every entry.
class cvQuietReporter : public cvReporter {
public:
    explicit cvQuietReporter(cvReporter& inner) : inner_(inner) {}

    OutputMode mode() const override { return inner_.mode(); }
    void say(const char*, const std::string& text) override { (void)inner_.logLine(text, LogFailure::Hidden); }
    void show(const std::string&) override {}
    int logLine(const std::string& text, LogFailure = LogFailure::Shown) override
    {
        return inner_.logLine(text, LogFailure::Hidden);
    }
    int logUnstamped(const std::string& text, LogFailure = LogFailure::Shown) override
    {
        return inner_.logUnstamped(text, LogFailure::Hidden);
    }
    void report(int code, const std::string& text) override { inner_.logStatus(code, text, LogFailure::Hidden); }
    void logStatus(int code, const std::string& text, LogFailure = LogFailure::Shown) override
    {
        inner_.logStatus(code, text, LogFailure::Hidden);
    }
    void progress(const std::string&, int, ProgressTrailer) override {}
    void endProgress() override {}
    void waitLine(const std::string&) override {}
    void endWaitLine() override {}
    void hint(const std::string&) override {}
    bool showsHints() const override { return false; }
    void deploymentLine(const std::string&) override {}
    int discoveryDocument(const std::string&) override { return 0; }
    void debugText(const std::string&) override {}
    int confirm(const std::string& question) override { return inner_.confirm(question); }

private:
    cvReporter& inner_;
};
