// A reporter for tests of the update procedure: records every call as a line
// ("say <text>", "report <code> <text>", "deployment <tag>", ...), passes it on
// to the reporter it wraps, and answers confirmations itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "update/Reporter.h"

class RecordingReporter : public cvReporter {
public:
    explicit RecordingReporter(cvReporter& inner) : inner_(inner) {}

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

    OutputMode mode() const override { return inner_.mode(); }
    void say(const char* format, const std::string& text) override
    {
        inner_.say(format, text);
        note("say " + text);
    }
    void show(const std::string& text) override
    {
        inner_.show(text);
        note("show " + text);
    }
    int logLine(const std::string& text, LogFailure failure = LogFailure::Shown) override
    {
        const int status = inner_.logLine(text, failure);
        note("log " + text);
        return status;
    }
    int logUnstamped(const std::string& text, LogFailure failure = LogFailure::Shown) override
    {
        const int status = inner_.logUnstamped(text, failure);
        note("log " + text);
        return status;
    }
    void report(int code, const std::string& text) override
    {
        inner_.report(code, text);
        note("report " + std::to_string(code) + " " + text);
    }
    void logStatus(int code, const std::string& text, LogFailure failure = LogFailure::Shown) override
    {
        inner_.logStatus(code, text, failure);
        note("logStatus " + std::to_string(code) + " " + text);
    }
    void progress(const std::string& label, int percent, ProgressTrailer trailer) override
    {
        inner_.progress(label, percent, trailer);
        note("progress " + label + std::to_string(percent));
    }
    void endProgress() override
    {
        inner_.endProgress();
        note("endProgress");
    }
    void deploymentLine(const std::string& tag) override
    {
        inner_.deploymentLine(tag);
        note("deployment " + tag);
    }
    void discoveryDocument(const std::string& text) override
    {
        inner_.discoveryDocument(text);
        note("document");
    }
    void debugText(const std::string& text) override
    {
        inner_.debugText(text);
        note("debug " + text);
    }
    int confirm(const std::string& question) override
    {
        note("confirm " + question);
        return confirmAnswer;
    }

private:
    void note(const std::string& call)
    {
        calls.push_back(call);
        if (onCall)
            onCall(call);
    }

    cvReporter& inner_;
};
