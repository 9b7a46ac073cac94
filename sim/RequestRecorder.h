// Keeps the raw bytes of every request (after TLS) for wire-format tests:
// one file per request, <dir>/<nnnn>-<operation>.http, which appears under
// that name only once complete. The records hold passwords and session keys,
// so the directory is one that nobody but the emulator's own user can change,
// held open from the start, and no record name that exists is ever reused.
#pragma once

#include "protocol/Descriptor.h"

#include <atomic>
#include <cstdio>
#include <string>

class RequestRecorder;

// The recording of one request; bytes are appended as they arrive.
class RequestRecord {
public:
    explicit RequestRecord(RequestRecorder& recorder) : recorder_(recorder) {}
    ~RequestRecord();
    RequestRecord(const RequestRecord&) = delete;
    RequestRecord& operator=(const RequestRecord&) = delete;

    void append(const char* data, size_t size);
    // The request is complete: gives the file its final name (empty
    // operation: "unknown"); later bytes are not recorded.
    void finish(const std::string& operation);

private:
    RequestRecorder& recorder_;
    bool finished_ = false;
    std::FILE* file_ = nullptr;
    unsigned sequence_ = 0;
    std::string partialName_;
};

class RequestRecorder {
public:
    // An empty directory turns recording off.
    explicit RequestRecorder(std::string directory) : directory_(std::move(directory)) {}

    bool enabled() const { return !directory_.empty(); }
    // Creates the directory with mode 0700 when missing, or takes an existing
    // one that belongs to the emulator's user and that neither its group nor
    // others may write; never through a symbolic link. 0, or -1 with `error` set.
    int prepare(std::string& error);
    // The directory opened by prepare().
    int directoryFd() const { return fd_.get(); }
    unsigned nextSequence() { return ++sequence_; }

private:
    std::string directory_;
    Descriptor fd_;
    std::atomic<unsigned> sequence_{0};
};
