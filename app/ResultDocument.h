// The result document of a run ("-json FILE"): one JSON object of schema
// "cvupgrade-result/1" (docs/result.md) that tells a program what the run
// found, decided and left behind, written at the end of every run that got
// past the command line.
#pragma once

#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "protocol/Descriptor.h"
#include "update/Discovery.h"

struct cvSettings;
struct cvUpdateContext;

inline constexpr const char* RESULT_SCHEMA = "cvupgrade-result/1";

// A path the command line may give for the document: not empty, no control
// character (it is shown and logged), and a file name at its end with room
// for the temporary name beside it.
bool isValidResultPath(const std::string& path);

// What the driver notes of a run for its document, beside what the update
// context holds.
struct cvRunRecord {
    std::time_t started = 0;
    // The enclosure as the first discovery found it.
    std::optional<EnclosureRecord> before;
    bool discoveryFileWritten = false;
    // The last status reported, with its message as shown.
    int reportedCode = 0;
    std::string reportedMessage;
};

// Where the document goes. The directory is opened when the run starts, so a
// relative path is read against the working directory of that moment, and
// refused then rather than after the update.
//
// A signal ends the process from the signal thread while the main thread
// still runs: that thread writes the document the main thread keeps ready for
// an interruption, and whichever document comes first is the only one written.
class cvResultFile {
public:
    // True when the directory is open: reached without symbolic links through
    // directories that only root can change, as the log's, and the name is
    // free or a regular file.
    bool open(const std::string& path);
    bool isOpen() const { return directory_.valid(); }
    // Replaces the file whole with the run's document; false when it cannot.
    bool write(const std::string& text);
    // The document should a signal end the run now (the main thread keeps it current).
    void prepareInterrupted(std::string text);
    // From the signal thread: that document, with the moment the run ended, unless one is written already.
    void writeInterrupted();

private:
    bool replace(const std::string& text) const;

    Descriptor directory_;
    std::string name_;
    std::mutex mutex_;
    std::string interrupted_;
    bool written_ = false;
};

// The document of a run that ended with status at the time ended.
std::string resultDocumentText(const cvSettings& settings, const cvUpdateContext& context, const cvRunRecord& record,
                               int status, std::time_t ended);
