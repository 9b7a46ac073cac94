// Run settings, filled by the option parser, the environment and the prompts.
#pragma once

#include <string>

// Marks a "-version" option that was not given.
inline constexpr const char* VERSION_ABSENT = "9999.9999";

struct cvSettings {
    bool discoveryOnly = false;
    std::string userName;
    std::string password;
    std::string target;
    bool silent = false;
    bool force = false;
    bool deploymentMode = false;
    bool help = false;
    bool debug = false;
    std::string firmwareFile;
    std::string tempValue;
    std::string discoveryFilePath;
    std::string logPath; // base directory from "-l", then the log file itself
    std::string version = VERSION_ABSENT;
    bool reboot = false;
    std::string caFile;    // "-cacert"
    bool insecure = false; // "-insecure"
};
