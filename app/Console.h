// Console output: standard output only, flushed after every print.
#pragma once

#include <string>

void printText(const std::string& text);
// The console line of a status report, whatever the output mode.
void printStatusLine(const std::string& message, int code);
// format with its one "%s" replaced by text; no other conversion is interpreted.
std::string fillFormat(const char* format, const std::string& text);
