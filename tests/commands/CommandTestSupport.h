// Shared pieces of the command layer's tests: a client that trusts the test
// CA, polling a command to its end, temporary image files and the requests
// the emulator recorded.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "commands/CommandClient.h"
#include "commands/Sleep.h"
#include "support/EmulatorProcess.h"
#include "support/UploadImageFile.h"

inline cvTlsOptions testTls()
{
    cvTlsOptions tls;
    tls.caFile = EmulatorProcess::caFile();
    return tls;
}

// Polls every 10 ms as the update procedure does; false when the command
// still runs after `limitMs`.
inline bool finishes(cvCommandClient& client, int code, int limitMs = 20000)
{
    for (int waited = 0; waited <= limitMs; waited += 10) {
        if (!client.isRunning(code))
            return true;
        sleepMilliseconds(10);
    }
    return false;
}

struct LastError {
    bool reported = false;
    int code = 0;
    std::string text;
};

inline LastError lastErrorOf(const cvCommandClient& client)
{
    LastError error;
    error.reported = client.lastError(error.text, error.code);
    return error;
}

inline bool login(cvCommandClient& client, const std::string& user = "admin", const std::string& password = "admin")
{
    return client.startLogin(user, password) && finishes(client, CMD_LOGIN) && !lastErrorOf(client).reported;
}

// A directory that is removed with everything in it at the end of the test.
class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        char pattern[] = "/tmp/cv-commands-test-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path_ = pattern;
    }
    ~TemporaryDirectory()
    {
        for (const std::string& name : entries())
            unlink((path_ + "/" + name).c_str());
        rmdir(path_.c_str());
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return path_; }

    // Names of the visible files, sorted.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(path_.c_str())) {
            while (const dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.')
                    names.push_back(entry->d_name);
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::string path_;
};

// The operations of the requests the emulator recorded, in order
// ("0001-userLogIn.http" gives "userLogIn").
inline std::vector<std::string> recordedOperations(const TemporaryDirectory& records)
{
    std::vector<std::string> operations;
    for (const std::string& name : records.entries()) {
        const size_t dash = name.find('-');
        const size_t dot = name.rfind('.');
        if (dash != std::string::npos && dot != std::string::npos && dot > dash)
            operations.push_back(name.substr(dash + 1, dot - dash - 1));
    }
    return operations;
}

inline std::string recordedRequest(const TemporaryDirectory& records, size_t index)
{
    const std::vector<std::string> names = records.entries();
    if (index >= names.size())
        return std::string();
    std::ifstream in(records.path() + "/" + names[index], std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes whose value depends on their position, so a lost or repeated
// record changes the checksum.
inline std::string patternBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<char>((index * 131 + index / 1024) & 0xFF);
    return bytes;
}
