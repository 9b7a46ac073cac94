// Fixed texts that are the messages of status codes, exactly as the user and
// the deployment manager see them; the driver prints some of them itself.
#pragma once

namespace cvText {
inline constexpr const char* LOG_FILE_ERROR = "Client cannot open/create log file.";
inline constexpr const char* DISCOVERY_FILE_ERROR = "Client cannot open/create discovery data file.";
inline constexpr const char* TERMINATED = "CV firmware update process was terminated by user.";
inline constexpr const char* EVENTS_CONNECTION_FAILED =
    "Client cannot establish a connection to receive Corvanel events.";
} // namespace cvText
