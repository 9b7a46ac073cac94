// A reporter for tests of the update procedure: records every call as a line
// ("say <text>", "report <code> <text>", "deployment <tag>",
// "progress <label><percent>[ rate|queue|stalled <n>]", ...), passes it on to
// the reporter it wraps, if any, and answers confirmations itself.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "update/Reporter.h"

class RecordingReporter : public cvReporter {
public:
    // Records, and passes every call on to inner.
    explicit RecordingReporter(cvReporter& inner) : inner_(&inner) {}
    // Records only, as a reporter in this output mode; log writes succeed.
    explicit RecordingReporter(OutputMode mode) : mode_(mode) {}

    std::vector<std::string> calls;
    // Called after each recorded call, with its line.
    std::function<void(const std::string&)> onCall;
    // What confirm returns; the question is recorded, the terminal never read.
    int confirmAnswer = 0;

    int count(const std::string& call) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c == call ? 1 : 0;
        return n;
    }

    // The recorded calls that begin with one of the prefixes, in order.
    std::vector<std::string> callsStartingWith(std::initializer_list<std::string> prefixes) const
    {
        std::vector<std::string> chosen;
        for (const std::string& c : calls)
            for (const std::string& prefix : prefixes)
                if (c.rfind(prefix, 0) == 0) {
                    chosen.push_back(c);
                    break;
                }
        return chosen;
    }

    OutputMode mode() const override { return inner_ != nullptr ? inner_->mode() : mode_; }
    void say(const char* format, const std::string& text) override
    {
        if (inner_ != nullptr)
            inner_->say(format, text);
        note("say " + text);
    }
    void show(const std::string& text) override
    {
        if (inner_ != nullptr)
            inner_->show(text);
        note("show " + text);
    }
    int logLine(const std::string& text, LogFailure failure = LogFailure::Shown) override
    {
        const int status = inner_ != nullptr ? inner_->logLine(text, failure) : 0;
        note("log " + text);
        return status;
    }
    int logUnstamped(const std::string& text, LogFailure failure = LogFailure::Shown) override
    {
        const int status = inner_ != nullptr ? inner_->logUnstamped(text, failure) : 0;
        note("log " + text);
        return status;
    }
    void report(int code, const std::string& text) override
    {
        if (inner_ != nullptr)
            inner_->report(code, text);
        note("report " + std::to_string(code) + " " + text);
    }
    void logStatus(int code, const std::string& text, LogFailure failure = LogFailure::Shown) override
    {
        if (inner_ != nullptr)
            inner_->logStatus(code, text, failure);
        note("logStatus " + std::to_string(code) + " " + text);
    }
    void progress(const std::string& label, int percent, ProgressTrailer trailer) override
    {
        if (inner_ != nullptr)
            inner_->progress(label, percent, trailer);
        note("progress " + label + std::to_string(percent) + trailerText(trailer));
    }
    void endProgress() override
    {
        if (inner_ != nullptr)
            inner_->endProgress();
        note("endProgress");
    }
    void waitLine(const std::string& text) override
    {
        if (inner_ != nullptr)
            inner_->waitLine(text);
        note("wait " + text);
    }
    void endWaitLine() override
    {
        if (inner_ != nullptr)
            inner_->endWaitLine();
        note("endWait");
    }
    void hint(const std::string& text) override
    {
        if (inner_ != nullptr)
            inner_->hint(text);
        note("hint " + text);
    }
    // As the console: in interactive mode only.
    bool showsHints() const override
    {
        return inner_ != nullptr ? inner_->showsHints() : mode_ == OutputMode::Interactive;
    }
    void deploymentLine(const std::string& tag) override
    {
        if (inner_ != nullptr)
            inner_->deploymentLine(tag);
        note("deployment " + tag);
    }
    int discoveryDocument(const std::string& text) override
    {
        const int status = inner_ != nullptr ? inner_->discoveryDocument(text) : 0;
        note("document " + text);
        return status;
    }
    void debugText(const std::string& text) override
    {
        if (inner_ != nullptr)
            inner_->debugText(text);
        note("debug " + text);
    }
    int confirm(const std::string& question) override
    {
        note("confirm " + question);
        return confirmAnswer;
    }

private:
    static std::string trailerText(ProgressTrailer trailer)
    {
        switch (trailer.kind) {
        case ProgressTrailer::Rate:
            return " rate " + std::to_string(trailer.value);
        case ProgressTrailer::QueueSize:
            return " queue " + std::to_string(trailer.value);
        case ProgressTrailer::Stalled:
            return " stalled " + std::to_string(trailer.value);
        case ProgressTrailer::None:
            break;
        }
        return "";
    }

    void note(const std::string& call)
    {
        calls.push_back(call);
        if (onCall)
            onCall(call);
    }

    cvReporter* inner_ = nullptr;
    OutputMode mode_ = OutputMode::Interactive;
};
