// Fixed texts of the driver, exactly as the user and the deployment manager see them.
#pragma once

#include "base/StatusTexts.h"

namespace cvText {
// Inline, so the source files that include this header share one definition of each text. The
// version number is spelled out again in PROGRAM_VERSION; a new version must change both.
inline constexpr const char* BANNER = "QZ Corvanel Firmware Flash Utility v1.0.10";
inline constexpr const char* COPYRIGHT = "Copyright (c) QZ Systems. All rights reserved.";
inline constexpr const char* NO_MEMORY = "Client cannot allocate enough memory";
// Differs from NO_MEMORY by the final full stop alone. The texts are seen exactly as they stand,
// so merging the two would change the output.
inline constexpr const char* NO_MEMORY_STARTUP = "Client cannot allocate enough memory.";
inline constexpr const char* HELP_USER = "User name of the CV administrator.";
inline constexpr const char* HELP_PASSWD = "Password for the specified user name.";
inline constexpr const char* HELP_TARGET = "Network address of the target CV.";
inline constexpr const char* HELP_SILENT = "Silent mode. No installation progress information will be printed out.";
inline constexpr const char* HELP_FORCE = "Force mode. It will force to downgrade or rewrite.";
inline constexpr const char* HELP_HELP = "This help.";
inline constexpr const char* USAGE = "Usage: cvupgrade [OPTIONS]";
inline constexpr const char* OPTIONS = "OPTIONS:";
inline constexpr const char* ERROR_PREFIX = "Error: ";
inline constexpr const char* INVALID_PARAMETER = "An invalid or missing command line parameter was found.";
inline constexpr const char* NOT_ROOT = "You must be logged in as root user.";
// Names three required values where SILENT_NEEDS_ALL names four, adding the firmware file. A
// change to what silent mode requires touches both texts.
inline constexpr const char* SILENT_NEEDS_CREDENTIALS =
    "User must specify username, password, and target when running in silent mode";
inline constexpr const char* SILENT_NEEDS_ALL =
    "You must specify username, password, target and firmware file as the parameters for the silent mode.";
// Each doubled backslash is a single one in the output: read\write from\to terminal.
inline constexpr const char* TERMINAL_ERROR = "Client cannot read\\write from\\to terminal";
inline constexpr const char* SESSION_STARTED = ">>>>>> Session Started <<<<<<";
inline constexpr const char* CONNECTING = "Connecting to CV, please wait...";
// Ends in a line break, so whatever is appended starts on a line of its own.
inline constexpr const char* FINAL_REPORT_HEAD = "CV Firmware Version after REBOOT:\n";
inline constexpr const char* UPDATE_FINISHED = "CV firmware update finished successfully.";
// Adjacent literals are joined with nothing between them, so the only line breaks are the written
// \n ones. The first falls inside a sentence, after "even", and the text itself ends without one.
inline constexpr const char* FLASH_WARNING =
    "Warning: Flash operation on CV cannot be aborted even\nif this utility terminated.\n"
    "Please check CV system log in few minutes";
// The plural twin of ONE_FLASHED_UNVERIFIED. Both say that the flash was done and only the check
// after the reboot is open, so the advice is to look up the versions and not to flash again.
inline constexpr const char* BOTH_FLASHED_UNVERIFIED =
    "Warning: Both CVs were flashed; the check of the firmware they run after the reboot was interrupted.\n"
    "Run cvupgrade -d to see their versions.";
inline constexpr const char* ONE_FLASHED_UNVERIFIED =
    "Warning: The CV was flashed; the check of the firmware it runs after the reboot was interrupted.\n"
    "Run cvupgrade -d to see its version.";
// The path pieces are joined as they stand: the base has no closing slash, the subdirectories
// begin with one and do not end with one. logDirectoryHelp thus gets
// /var/qz/log/<cvNetAddress>/cv.log; a slash added or dropped here shows up in that path.
inline constexpr const char* DEFAULT_LOG_BASE = "/var";
inline constexpr const char* LOG_SUBDIRECTORIES = "/qz/log";
inline constexpr const char* LOG_FILE_NAME = "cv.log";
inline constexpr const char* DISCOVERY_FILE_NAME = "cvdata.xml";
// The closing line break is needed: logDirectoryHelp continues with 36 spaces and the default
// path, which puts the path under the description column.
inline constexpr const char* HELP_LOG = "Log directory name. If not specified, log will be stored in:\n";
inline constexpr const char* PROGRAM_VERSION = "cvupgrade 1.0.10";
// The usage rows after the seven fixed ones: every other option, then the environment.
struct cvUsageRow {
    // Both members point to string literals, which live as long as the program, so a row owns
    // nothing and can be copied freely.
    const char* option;
    const char* description;
};
// The array takes its size from the rows, so adding an option needs no count to be changed.
inline constexpr cvUsageRow MORE_OPTIONS[] = {
    {"{-file, --file} <firmwareFile>", "Firmware image file to flash."},
    {"{-d, /d}", "Discovery only: show the CVs and write cvdata.xml beside the log; flash nothing."},
    {"{-version, --version} <M.mm>", "The version the image must hold; another one stops the run."},
    {"{-username, --username} <username>", "Same as -user."},
    {"{-SMPJTB, --SMPJTB}", "Mode of the deployment manager: only \"i cv\" lines are printed."},
    {"{-debug, --debug}", "Show event counts and timings while flashing."},
    {"{-cacert, --cacert} <file>", "CA certificate file trusted to verify the CV's TLS certificate."},
    {"{-insecure, --insecure}", "Connect without verifying the CV's TLS certificate (not recommended)."},
    {"{-pinnedpubkey, --pinnedpubkey} <pins>",
     "Public key pins (sha256//<base64>, separated by ';'); the CV's key must match one."},
    {"{-V, /V}", "Print the versions of cvupgrade, gSOAP and OpenSSL."},
    {"{-check, --check}", "Check run: show what the update would do and change nothing (exit 22)."},
    {"{-json, --json} <file>", "Write the run's result to <file> as a JSON document."},
    {"{-temp <value>, -r, --reboot}", "Accepted for compatibility; no effect."},
};
inline constexpr const char* ENVIRONMENT = "ENVIRONMENT:";
inline constexpr cvUsageRow ENVIRONMENT_ROWS[] = {
    {"CV_ADDRESS", "Target address when -target is not given."},
    {"CV_USERNAME", "User name when -user is not given."},
    {"CV_PASSWORD", "Password when -passwd is not given."},
};
inline constexpr const char* SEE_USAGE = "See cvupgrade -h.";
// The line after 4140 for a value that cannot be used: the option (or variable), the value, and why.
inline constexpr const char* CHECK_WITH_DISCOVERY = "-check plans an update, which -d never makes: give one of them.";
// Worded to follow the refused value. The characters listed are those isValidTarget accepts; it
// also refuses an empty name, one longer than NAME_MAX and one made of dots alone. Change the two
// together.
inline constexpr const char* NOT_A_TARGET = "is not an address or host name (letters, digits and . - : % only)";
inline constexpr const char* NOT_A_RESULT_PATH = "cannot name the result document (a path that ends in a file name, "
                                                 "no control characters)";
inline constexpr const char* NOT_PINS = "is not a list of sha256//<base64> pins separated by ';'";
inline constexpr const char* SEE_MANUAL = "See cvupgrade(8) for exit statuses and examples.";
inline constexpr const char* DISCOVERY_FILE_WRITTEN = "Discovery file: ";
// The line after a failed write of the log (4167) or the discovery file (4168): the directory at fault and why.
inline constexpr const char* DIRECTORY_HINT = "Directory ";
// The reasons isTrustedDirectory gives for ownership and for mode. The second spares sticky
// directories: mode 0775 is refused, while 1777 passes if root owns the directory.
inline constexpr const char* NOT_ROOTS = "not owned by root";
inline constexpr const char* WRITABLE_BY_OTHERS = "writable by users other than root";
// Stands in for the system's own error text: failedCallReason returns it for ELOOP, and
// openDirectory for a link that was refused with ENOTDIR. replaceFile puts the file name and a
// colon before the reason.
inline constexpr const char* SYMBOLIC_LINK = "a symbolic link";
// What failedCallReason returns for ENXIO, as met when a FIFO without a reader is opened for
// writing without blocking.
inline constexpr const char* NOT_REGULAR = "not a regular file";
inline constexpr const char* OTHER_NAMES = "has other names (hard links)";
inline constexpr const char* NO_TERMINAL_HINT =
    "No terminal to ask on: give the values as options, the password in CV_PASSWORD, or run with -s.";
// The prompts end at the colon, with no space after it.
inline constexpr const char* PROMPT_ADDRESS = "CV network address:";
inline constexpr const char* PROMPT_FIRMWARE = "Firmware filename:";
inline constexpr const char* PROMPT_USER = "Username:";
inline constexpr const char* PROMPT_PASSWORD = "Password:";
inline constexpr const char* INSECURE_WARNING =
    "Warning: TLS certificate verification is disabled (-insecure); the controller's identity is not checked.";
// The wording for -insecure combined with -pinnedpubkey. INSECURE_WARNING would be untrue there,
// since the pin still checks the controller's key.
inline constexpr const char* INSECURE_PINNED_WARNING =
    "Warning: TLS certificate verification is disabled (-insecure); the controller is trusted by its public key "
    "pin (-pinnedpubkey) alone.";
} // namespace cvText
