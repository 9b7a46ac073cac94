// Shape of one log line and its append to the log file; shared by the log
// writer and the interruption report.
#pragma once

#include <ctime>
#include <string>

#include "app/TrustedFiles.h"

// ctime's 24 characters followed by one space.
std::string logTimestamp(std::time_t now);
// Complete line, "\n" included: plain for LOG_PLAIN and a success report, else an error entry.
std::string formatLogLine(const std::string& text, int code, bool noStamp, std::time_t now);
// Opens path for appending, writes line with one call, closes. False on failure, and when
// path is not a regular file of root's with one link in a directory only root can change.
// A file in the run's log directory is reached through that directory as prepareLogDirectory
// opened it, whatever has become of the path since.
// Where and why it failed into failure, when given.
bool appendLogLine(const std::string& path, const std::string& line, cvFileFailure* failure = nullptr);
