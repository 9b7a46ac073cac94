// The command line: the option table (every accepted form and what it sets), the
// checks on its values and the usage text.
#pragma once

#include <string>
#include <vector>

#include "base/Settings.h"

enum class OptionKind { Value, Help, Flag };

struct OptionRow {
    std::vector<std::string> forms;
    OptionKind kind;
    std::string cvSettings::*text; // Value rows: the field the next word fills
    bool cvSettings::*flag;        // Help and Flag rows: the flag they set
};

// Every row; the manual, the completion and the README are checked against it.
const std::vector<OptionRow>& optionTable();

// The row with a form equal to word (compared whole, case-sensitively), or null.
const OptionRow* findOption(const std::string& word);

// The target becomes a directory name under the log base, so only address
// and host-name characters are accepted.
// A host name, an IPv4 address or an IPv6 address with an optional zone.
bool isValidTarget(const std::string& target);

// The line after 4140 for a value that cannot be used: `source` (the option
// or variable it came from; none for a value typed at a prompt), the value
// made safe for the terminal, and why.
std::string unusableValueHint(const std::string& source, const std::string& value, const char* why);

// The usage text of "-h" without its closing newlines.
std::string usageText();

// The text of "-V": the program's version, then the SOAP runtime's and the TLS library's.
std::string versionText();

// The form of an option that a mistyped word most likely meant ("-Target",
// "--target=x", "/TARGET" mean -target), or empty.
std::string nearestOption(const std::string& word);

// The line after an invalid command line that names the word at fault.
std::string invalidWordHint(const std::string& word, bool valueMissing);

// The process runs as root.
bool isRootUser();
