// Text that comes from a controller, made harmless where it is written. Each
// character that could steer a terminal, break a line or break the XML
// document becomes SAFE_TEXT_PLACEHOLDER ('?'); clean text passes unchanged.
#pragma once

#include <string>

constexpr char SAFE_TEXT_PLACEHOLDER = '?';

// For the console and the log: one line, without control characters (C0 and
// its line breaks, DEL, ESC, C1 as UTF-8 or as stray bytes 0x80-0x9F).
std::string terminalText(const std::string& text);

// Character data of XML 1.0: &, <, >, " and ' as entities, line feed, carriage
// return and tab as character references, and every character XML forbids,
// C1 and every byte that is not valid UTF-8 replaced.
std::string escapeXml(const std::string& text);

// A controller's own log copied into this program's log, line by line: every
// control character but the tab (C0, DEL, ESC, C1) is replaced, and a line
// that could be taken for an entry of the program as a terminal shows it (one
// holding "ROLLKIT_CV_ERR:", or starting with "i cv" once escape sequences,
// control characters and white space of any kind are left out, or right after
// such a character) gets SAFE_TEXT_LOG_MARK in front.
constexpr const char* SAFE_TEXT_LOG_MARK = "> ";
std::string logCopyText(const std::string& text);
