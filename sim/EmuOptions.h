// The emulator's command line.
#pragma once

#include <string>

constexpr int EMU_EXIT_USAGE = 2;  // bad command line or scenario
constexpr int EMU_EXIT_LISTEN = 3; // cannot listen or set up TLS

extern const char* const EMU_USAGE;

struct EmuOptions {
    std::string address;
    std::string scenarioPath;
    std::string certFile; // with keyFile; both empty: a certificate made for this run
    std::string keyFile;
    std::string recordDir;    // empty: no recording
    bool watchStdin = false;  // stop when standard input reaches its end
    bool allowRemote = false; // listen on an address other than a loopback one
    bool help = false;        // "--help": print the usage line and stop
};

// 0, or -1 with `error` set.
int parseEmuOptions(int argc, char** argv, EmuOptions& options, std::string& error);
