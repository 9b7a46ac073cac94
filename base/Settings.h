// Run settings, filled by the option parser, the environment and the prompts.
#pragma once

#include <string>

// Marks a "-version" option that was not given.
inline constexpr const char* VERSION_ABSENT = "9999.9999";
// Marks a value option that was not given: no command-line word holds a NUL,
// so an empty value given is still told apart and refused.
inline const std::string VALUE_ABSENT(1, '\0');
inline const std::string PINS_ABSENT = VALUE_ABSENT; // "-pinnedpubkey"

struct cvSettings {
    bool discoveryOnly = false;
    std::string userName;
    std::string password;
    std::string target;
    bool silent = false;
    bool force = false;
    bool deploymentMode = false;
    bool help = false;
    bool showVersion = false; // "-V"
    bool debug = false;
    std::string firmwareFile;
    std::string tempValue;
    std::string discoveryFilePath;
    std::string logBase;      // "-l": the directory under which qz/log/<target> is made
    std::string logDirectory; // the run's log directory, once prepareLogDirectory has chosen it
    std::string logPath;      // the log file, once prepared; empty while there is no log
    std::string version = VERSION_ABSENT;
    bool reboot = false;
    std::string caFile;                         // "-cacert"
    bool insecure = false;                      // "-insecure"
    std::string pinnedPublicKeys = PINS_ABSENT; // "-pinnedpubkey"
    bool checkOnly = false;                     // "-check": plan the update, flash nothing
    std::string resultFile = VALUE_ABSENT;      // "-json": the result document, as given
};
