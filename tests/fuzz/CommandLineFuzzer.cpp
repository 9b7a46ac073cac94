// The command line and the environment. The input is split at its zero bytes:
// the first three parts are CV_ADDRESS, CV_USERNAME and CV_PASSWORD (empty:
// unset), the remaining parts are the words after the program name. Each part
// is also checked as a target name.
//
// The harness runs with a real user id other than root (the effective one is
// kept, so the fuzzer can still write its findings): the option parsing then
// ends with the root check, before any prompt, log file or connection.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Options.h"
#include "app/Application.h"

namespace {

const char* const ENVIRONMENT[] = {"CV_ADDRESS", "CV_USERNAME", "CV_PASSWORD"};
const uid_t NOBODY = 65534;

// The environment entries, owned here: setenv would keep a copy of every
// value ever set, which over millions of inputs reads as a leak.
std::string entries[3];

void setVariable(size_t index, const std::string& value)
{
    unsetenv(ENVIRONMENT[index]);
    if (value.empty())
        return;
    entries[index] = std::string(ENVIRONMENT[index]) + "=" + value;
    putenv(entries[index].data());
}

std::vector<std::string> splitAtZeros(const uint8_t* data, size_t size)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (getuid() == 0 && setresuid(NOBODY, 0, 0) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> parts = splitAtZeros(data, size);
    size_t part = 0;
    for (; part < 3; ++part)
        setVariable(part, part < parts.size() ? parts[part] : std::string());
    for (const std::string& text : parts) {
        isValidTarget(text);
        isValidResultPath(text);
    }

    // Writable words, as the process gets them: the password is wiped in place.
    std::vector<std::vector<char>> words;
    words.emplace_back(std::vector<char>{'c', 'v', 'u', 'p', 'g', 'r', 'a', 'd', 'e', '\0'});
    for (; part < parts.size(); ++part) {
        words.emplace_back(parts[part].begin(), parts[part].end());
        words.back().push_back('\0');
    }
    std::vector<char*> argv;
    for (std::vector<char>& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    cvUpgrade app;
    app.parseArguments(static_cast<int>(words.size()), argv.data());
    return 0;
}
