// Requests as the emulator recorded them (one file per request, named
// NNNN-<operation>.http: docs/emulator.md), split into the HTTP head and the
// de-chunked body, and the DIME records of an upload. The one reader of a
// recording directory for the GoogleTest cases.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

// Turns recorded HTTP requests into values a test can assert on. readRecordings lists a directory,
// sorts the file names and hands each file's bytes to parseRequest, which splits the head into
// request line and headers and has dechunk join the body. parseDime is a separate step that the
// caller runs on a DIME message, such as a joined body. The helpers share no state: results travel
// through return values and output parameters.
struct RecordedRequest {
    std::string operation; // from the file name
    std::string requestLine;
    std::vector<std::pair<std::string, std::string>> headers; // in order, names as sent
    std::string body;                                         // chunks joined
    // Also false when the head's closing blank line is missing or the body is not chunked; `body`
    // may then still hold the chunks joined before the fault.
    bool chunkedWell = false;                                 // every chunk well formed, ended by the zero chunk

    // The value of the first header of that name (case-insensitive); empty when none.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

// One record as parseDime read it. The strings have the lengths the record header gives, without
// padding, and the pieces of a chunked payload stay in separate records.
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

namespace recordedRequestDetail {

inline bool sameName(const std::string& a, const std::string& b)
{
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Joins the chunks; false on any malformed chunk or a missing zero chunk.
inline bool dechunk(const std::string& raw, std::string& body)
{
    // For "4\r\nWiki\r\n0\r\n\r\n" the data starts at 3 and the next size line at 9; after the
    // zero chunk `at` is 12, where the final "\r\n" stands.
    size_t at = 0;
    while (true) {
        const size_t lineEnd = raw.find("\r\n", at);
        // An empty size line must stop here: all_of accepts an empty range, and stoul throws on an
        // empty string.
        if (lineEnd == std::string::npos || lineEnd == at)
            return false;
        const std::string sizeText = raw.substr(at, lineEnd - at);
        // Stricter than stoul, which would accept a sign, leading spaces or "0x"; chunk extensions
        // are refused too.
        if (!std::all_of(sizeText.begin(), sizeText.end(),
                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return false;
        const size_t size = std::stoul(sizeText, nullptr, 16);
        at = lineEnd + 2;
        // Exactly one CRLF may follow the zero chunk, so trailers or extra bytes give false.
        if (size == 0)
            return raw.compare(at, std::string::npos, "\r\n") == 0;
        if (at + size + 2 > raw.size() || raw.compare(at + size, 2, "\r\n") != 0)
            return false;
        body.append(raw, at, size);
        at += size + 2;
    }
}

inline RecordedRequest parseRequest(const std::string& operation, const std::string& raw)
{
    RecordedRequest request;
    request.operation = operation;
    const size_t headEnd = raw.find("\r\n\r\n");
    // Without a complete head only the operation is set.
    if (headEnd == std::string::npos)
        return request;
    std::istringstream head(raw.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    request.requestLine = line.substr(0, line.find('\r'));
    while (std::getline(head, line)) {
        // getline leaves the '\r' on each line but the last, whose CRLF belongs to the separator
        // cut off above.
        line = line.substr(0, line.find('\r'));
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const size_t valueStart = line.find_first_not_of(' ', colon + 1);
        request.headers.emplace_back(line.substr(0, colon),
                                     valueStart == std::string::npos ? "" : line.substr(valueStart));
    }
    request.chunkedWell = dechunk(raw.substr(headEnd + 4), request.body);
    return request;
}

inline size_t padded(size_t length)
{
    // Rounds up to a multiple of four: 5 becomes 8, while 0 and 8 stay as they are.
    return (length + 3) & ~static_cast<size_t>(3);
}

} // namespace recordedRequestDetail

inline std::string RecordedRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (recordedRequestDetail::sameName(key, name))
            return value;
    }
    // A header sent with an empty value looks the same; hasHeader tells the two apart.
    return std::string();
}

inline bool RecordedRequest::hasHeader(const std::string& name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [&name](const auto& h) { return recordedRequestDetail::sameName(h.first, name); });
}

// All requests of a recording directory, in the order they arrived.
inline std::vector<RecordedRequest> readRecordings(const std::string& directory)
{
    std::vector<std::string> names;
    // A directory that cannot be opened yields an empty list, not an error.
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Five characters of "NNNN-" and five of ".http" leave at least one for the operation.
            if (name.size() > 10 && name[0] != '.' && name.compare(name.size() - 5, 5, ".http") == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    // readdir promises no order; the zero-padded number in front makes name order arrival order.
    std::sort(names.begin(), names.end());
    std::vector<RecordedRequest> requests;
    for (const std::string& name : names) {
        // "0012-Ping.http" has 14 characters, so 4 are taken from position 5: "Ping".
        const std::string operation = name.substr(5, name.size() - 10);
        requests.push_back(recordedRequestDetail::parseRequest(operation, readWholeFile(directory + "/" + name)));
    }
    return requests;
}

// Splits a DIME message; false when the bytes do not form whole records.
inline bool parseDime(const std::string& message, std::vector<DimeRecord>& records)
{
    size_t at = 0;
    // Reads big-endian: the bytes 01 02 give 258.
    auto number = [&message](size_t from, int bytes) {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | static_cast<unsigned char>(message[from + static_cast<size_t>(i)]);
        return value;
    };
    while (at < message.size()) {
        // On false, the records completed before this one remain in `records`; an empty message
        // gives true and adds none.
        if (at + 12 > message.size())
            return false;
        DimeRecord record;
        const unsigned char flags = static_cast<unsigned char>(message[at]);
        // The version is the upper five bits: 0x0C means version 1 with only messageBegin set.
        record.version = flags >> 3;
        record.messageBegin = (flags & 0x04) != 0;
        record.messageEnd = (flags & 0x02) != 0;
        record.chunked = (flags & 0x01) != 0;
        record.typeFormat = static_cast<unsigned char>(message[at + 1]) >> 4;
        const size_t optionsLength = number(at + 2, 2);
        const size_t idLength = number(at + 4, 2);
        const size_t typeLength = number(at + 6, 2);
        const size_t dataLength = number(at + 8, 4);
        at += 12;
        const size_t total = recordedRequestDetail::padded(optionsLength) + recordedRequestDetail::padded(idLength) +
                             recordedRequestDetail::padded(typeLength) + recordedRequestDetail::padded(dataLength);
        // Checked once for all four fields, so the substr calls below stay in range; the last
        // field's padding must be present too.
        if (at + total > message.size())
            return false;
        record.options = message.substr(at, optionsLength);
        at += recordedRequestDetail::padded(optionsLength);
        record.id = message.substr(at, idLength);
        at += recordedRequestDetail::padded(idLength);
        record.type = message.substr(at, typeLength);
        at += recordedRequestDetail::padded(typeLength);
        record.data = message.substr(at, dataLength);
        at += recordedRequestDetail::padded(dataLength);
        records.push_back(record);
    }
    return true;
}
