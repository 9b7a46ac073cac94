// The command-line option table: every accepted form and what it sets.
#pragma once

#include <string>
#include <vector>

#include "app/Settings.h"

enum class OptionKind { Value, Help, Flag };

struct OptionRow {
    std::vector<std::string> forms;
    OptionKind kind;
    std::string cvSettings::*text; // Value rows: the field the next word fills
    bool cvSettings::*flag;        // Help and Flag rows: the flag they set
};

// The row with a form equal to word (compared whole, case-sensitively), or null.
const OptionRow* findOption(const std::string& word);
