// Requests as the emulator recorded them (one file per request), split into
// the HTTP head and the de-chunked body, and the DIME records of an upload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RecordedRequest {
    std::string operation; // from the file name
    std::string requestLine;
    std::vector<std::pair<std::string, std::string>> headers; // in order, names as sent
    std::string body;                                         // chunks joined
    bool chunkedWell = false;                                 // every chunk well formed, ended by the zero chunk

    // The value of the first header of that name (case-insensitive); empty when none.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

// All requests of a recording directory, in the order they arrived.
std::vector<RecordedRequest> readRecordings(const std::string& directory);

struct DimeRecord {
    int version = 0;
    bool messageBegin = false;
    bool messageEnd = false;
    bool chunked = false;
    int typeFormat = 0; // 0 unchanged, 1 media type, 2 absolute URI
    std::string options;
    std::string id;
    std::string type;
    std::string data;
};

// Splits a DIME message; false when the bytes do not form whole records.
bool parseDime(const std::string& message, std::vector<DimeRecord>& records);
