// Where uploaded images go: a private temporary directory, one file per
// upload, written piece by piece as the attachment arrives.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// One attachment being received: appends to its file and folds the CRC. The
// attachment arrives a DIME record (about 1 KiB) at a time; it is gathered
// into large writes, a system call per record would cost more than TLS.
class UploadWriter {
public:
    UploadWriter(int fd, std::string path, uint64_t maxBytes);
    ~UploadWriter();
    UploadWriter(const UploadWriter&) = delete;
    UploadWriter& operator=(const UploadWriter&) = delete;

    // Appends the bytes. Past the size limit or after a failed write the
    // rest of the attachment is still counted but discarded, so that the
    // request can be read to its end and answered with a fault.
    void write(const char* data, size_t size);
    // Writes what is gathered, cuts the file to what was written (it may be
    // a replaced image's file) and ends writing; the file stays until the
    // store forgets it.
    void finish();

    uint32_t checksum() const;
    uint64_t total() const { return total_; }
    bool failed() const { return failed_; }
    bool tooLarge() const { return tooLarge_; }
    const std::string& path() const { return path_; }
    // The store has taken the file: do not remove it.
    void release() { released_ = true; }

private:
    void flush();

    int fd_;
    std::string path_;
    uint64_t maxBytes_;
    uint64_t total_ = 0;
    uint64_t written_ = 0;
    uint32_t crc_;
    std::vector<char> pending_; // gathered, not yet written
    bool failed_ = false;
    bool tooLarge_ = false;
    bool released_ = false;
};

// A controller stages one image: a new upload replaces the staged one as it
// begins, so the store never holds more than the image being received and the
// ones kept since the last upload began. The replaced image's file is written
// over rather than removed: filling pages the kernel already holds costs half
// the CPU of allocating them afresh and freeing the old ones.
class UploadStore {
public:
    UploadStore() = default;
    ~UploadStore();
    UploadStore(const UploadStore&) = delete;
    UploadStore& operator=(const UploadStore&) = delete;

    // Creates the private directory; 0 or -1.
    int open();
    // A writer for a new attachment, or nullptr when no file can be created.
    // The kept files' tokens are forgotten; one of the files is written over.
    std::unique_ptr<UploadWriter> begin(uint64_t maxBytes);
    // Keeps the writer's file under a new token and returns the token.
    std::string keep(UploadWriter& writer);
    // The stored file of a token; false when the token is unknown.
    bool pathOf(const std::string& token, std::string& path) const;

private:
    // Forgets the kept tokens and removes their files but one, whose path it
    // returns for the next upload to write over (empty when none). With mutex_ held.
    std::string forgetKept();

    mutable std::mutex mutex_;
    std::string directory_;
    std::vector<std::pair<std::string, std::string>> files_; // token, path
    unsigned nextFile_ = 1;
    unsigned nextToken_ = 1;
};
