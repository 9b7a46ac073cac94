// Keeps the raw bytes of every request (after TLS) for wire-format tests:
// one file per request, <dir>/<nnnn>-<operation>.http, which appears under
// that name only once complete.
#pragma once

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
    std::string partialPath_;
};

class RequestRecorder {
public:
    // An empty directory turns recording off.
    explicit RequestRecorder(std::string directory) : directory_(std::move(directory)) {}

    bool enabled() const { return !directory_.empty(); }
    // Creates the directory when missing; 0 or -1.
    int prepare() const;
    const std::string& directory() const { return directory_; }
    unsigned nextSequence() { return ++sequence_; }

private:
    std::string directory_;
    std::atomic<unsigned> sequence_{0};
};
