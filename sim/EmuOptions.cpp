/*
 * Turns the command line into options: each argument is matched against the flags that stand
 * alone, then against a table of options that take a value. Rules that involve more than one
 * option are checked after the loop, so the order of the arguments is free.
 */
#include "sim/EmuOptions.h"

#include <cstring>

const char* const EMU_USAGE =
    "usage: cvemu --address <loopback address> --scenario <file.json> [--cert <pem>] [--key <pem>] "
    "[--record <dir>] [--watch-stdin] [--allow-remote]\n       cvemu --help";

int parseEmuOptions(int argc, char** argv, EmuOptions& options, std::string& error)
{
    // Each entry points into the caller's options, so a match is stored there directly and a
    // repeated option keeps its last value.
    const struct {
        const char* name;
        std::string* value;
    } known[] = {{"--address", &options.address},
                 {"--scenario", &options.scenarioPath},
                 {"--cert", &options.certFile},
                 {"--key", &options.keyFile},
                 {"--record", &options.recordDir}};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--watch-stdin") == 0) {
            options.watchStdin = true;
            continue;
        }
        // Returns ahead of the required-option checks, so --help works alone; a bad argument
        // before it still fails first.
        if (std::strcmp(argv[i], "--help") == 0) {
            options.help = true;
            return 0;
        }
        if (std::strcmp(argv[i], "--allow-remote") == 0) {
            options.allowRemote = true;
            continue;
        }
        std::string* target = nullptr;
        for (const auto& option : known) {
            if (std::strcmp(argv[i], option.name) == 0)
                target = option.value;
        }
        if (target == nullptr || i + 1 >= argc) {
            error = std::string("unknown option or missing value: ") + argv[i];
            return -1;
        }
        *target = argv[++i];
    }
    if (options.address.empty() || options.scenarioPath.empty()) {
        error = "--address and --scenario are required";
        return -1;
    }
    // With only --cert given this compares false with true and refuses.
    if (options.certFile.empty() != options.keyFile.empty()) {
        error = "--cert and --key go together";
        return -1;
    }
    return 0;
}
