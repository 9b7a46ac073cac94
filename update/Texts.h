// Fixed texts of the update procedure, exactly as the user, the log and the
// deployment manager see them.
#pragma once

namespace cvText {
// The inline keyword lets all source files that include this header share one pointer per text.
// Blanks at the start or end of a text are part of it, and code that joins texts relies on them.
inline constexpr const char* PROGRESS_BAR = "[                         ]";
inline constexpr const char* CHECKING_STATUS = "Checking CV status ...";
// Heads the enclosure summary; buildEnclosureSummary adds the line feed itself.
inline constexpr const char* DETECTED = "Corvanel Detected:  ";
inline constexpr const char* DISCOVERY_FINISHED = "CV system discovery finished.";
// The doubled backslash is an escape: the user sees a single one between "settings" and
// "passwords".
inline constexpr const char* DOWNGRADE_WARNING =
    "WARNING!!! Flashing older image than current firmware may cause lost of settings\\passwords.";
// This text and the next end with a blank, so a sentence joined to them needs no separator.
inline constexpr const char* SAME_VERSION_RUNNING =
    "Firmware version currently running in CV is the same as the new firmware version. ";
inline constexpr const char* NEWER_VERSION_RUNNING =
    "Firmware version currently running in CV is newer than the new firmware version. ";
inline constexpr const char* REWRITE_FORCED = "Firmware rewrite has been forced.";
// The upload, Standby and Active labels are each padded to 21 characters, so whatever is drawn
// after them starts in the same column. A reworded label has to keep that width.
inline constexpr const char* UPLOAD_LABEL = "Uploading firmware:  ";
inline constexpr const char* STARTING_UPDATE = "Starting CV update process ...";
inline constexpr const char* STANDBY_LABEL = "Updating Standby CV: ";
inline constexpr const char* REBOOTING_STANDBY = "Rebooting Standby CV, please wait  ... ";
inline constexpr const char* STANDBY_REBOOTED = "Standby CV rebooted  ";
inline constexpr const char* ACTIVE_LABEL = "Updating Active CV:  ";
inline constexpr const char* ACTIVE_LOG = "Active CV Log:";
inline constexpr const char* STANDBY_LOG = "Standby CV Log:";
inline constexpr const char* RETRYING = "Retrying connection to Corvanel ...";
// The adjacent literals join into one text with two line feeds, which prints as three lines.
inline constexpr const char* ACTIVE_NOT_RESPONDING =
    "Active CV is not responding after reboot.\nThis could be due to the CV obtaining a new DHCP IP address.\n"
    "Please check the CV manually and reboot if needed.";
// One text again, printed as two lines.
inline constexpr const char* STANDBY_NOT_RESPONDING =
    "Standby CV is not responding after reboot.\nPlease check the CV manually and reboot if needed.";
inline constexpr const char* PASSWORD_CHANGED =
    "The password has been changed during update. Manual CV reset may be required.";
inline constexpr const char* REBOOTING = "Rebooting CV, please wait ...";
inline constexpr const char* UPLOADING = "Uploading firmware ...";
// Ends with a blank, so what is appended must not bring its own.
inline constexpr const char* FINISHED_UPLOADING = "Finished uploading Firmware file ";
inline constexpr const char* UPDATING_STANDBY = "Updating Standby CV firmware ...";
inline constexpr const char* STANDBY_COMPLETE = "Standby CV update complete ...";
inline constexpr const char* UPDATING_ACTIVE = "Updating Active CV firmware ...";
inline constexpr const char* ACTIVE_COMPLETE = "Active CV update complete ...";
// The lines that show a wait on the console; each is followed by what is left of it.
inline constexpr const char* WATCH_WAIT = "Checking that no other firmware update is running: ";
inline constexpr const char* REBOOT_WAIT = "Waiting for the CV to restart: ";
// The number of the attempt can follow directly after the closing blank.
inline constexpr const char* ATTEMPT_WAIT = "Waiting for the CV to answer: attempt ";
inline constexpr const char* FORCE_HINT = "Use -f to rewrite it.";
// The lines after a failed connection (1013) and an unverified certificate (1017).
inline constexpr const char* CONNECTING_TO = "Connecting to ";
inline constexpr const char* TLS_HANDSHAKE_WITH = "TLS handshake with ";
// This text has a blank on both ends, so a name before it and a reason after it need no spacing,
// as in "Connecting to rack1 failed: timed out".
inline constexpr const char* FAILED = " failed: ";
inline constexpr const char* CANNOT_RESOLVE = "Cannot resolve ";
inline constexpr const char* CA_FILE_GIVEN = "CA file given: ";
inline constexpr const char* NO_CA_FILE = "No -cacert given: the system's trusted CAs were used.";
inline constexpr const char* CERTIFICATE_NAMES = "Certificate names: ";
// The pin decides alone only without the chain check.
inline constexpr const char* PIN_ADVICE = "To trust this key alone, once it is checked by other means, run with:";
// The pin follows the closing blank directly, as the value of the last option.
inline constexpr const char* PIN_OPTIONS = "-insecure -pinnedpubkey ";
// The 60 is fixed in the wording and does not follow a change of the time limit that leads to this
// message.
inline constexpr const char* UPLOAD_STALLED = "Upload stalled: the Corvanel has taken no data for 60 seconds.";
} // namespace cvText
