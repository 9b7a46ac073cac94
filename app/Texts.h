// Fixed texts of the program, exactly as the user and the deployment manager see them.
#pragma once

namespace cvText {
inline constexpr const char* BANNER = "QZ Corvanel Firmware Flash Utility v1.0.10";
inline constexpr const char* COPYRIGHT = "Copyright (c) QZ Systems. All rights reserved.";
inline constexpr const char* NO_MEMORY = "Client cannot allocate enough memory";
inline constexpr const char* NO_MEMORY_STARTUP = "Client cannot allocate enough memory.";
inline constexpr const char* PROGRESS_BAR = "[                         ]";
inline constexpr const char* HELP_USER = "User name of the CV administrator.";
inline constexpr const char* HELP_PASSWD = "Password for the specified user name.";
inline constexpr const char* HELP_TARGET = "Network address of the target CV.";
inline constexpr const char* HELP_SILENT = "Silent mode. No installation progress information will be printed out.";
inline constexpr const char* HELP_FORCE = "Force mode. It will force to downgrade or rewrite.";
inline constexpr const char* HELP_HELP = "This help.";
inline constexpr const char* USAGE = "Usage: cvupgrade [OPTIONS]";
inline constexpr const char* OPTIONS = "OPTIONS:";
inline constexpr const char* CHECKING_STATUS = "Checking CV status ...";
inline constexpr const char* ERROR_PREFIX = "Error: ";
inline constexpr const char* INVALID_PARAMETER = "An invalid or missing command line parameter was found.";
inline constexpr const char* NOT_ROOT = "You must be logged in as root user.";
inline constexpr const char* SILENT_NEEDS_CREDENTIALS =
    "User must specify username, password, and target when running in silent mode";
inline constexpr const char* SILENT_NEEDS_ALL =
    "You must specify username, password, target and firmware file as the parameters for the silent mode.";
inline constexpr const char* LOG_FILE_ERROR = "Client cannot open/create log file.";
inline constexpr const char* TERMINAL_ERROR = "Client cannot read\\write from\\to terminal";
inline constexpr const char* SESSION_STARTED = ">>>>>> Session Started <<<<<<";
inline constexpr const char* DISCOVERY_FILE_ERROR = "Client cannot open/create discovery data file.";
inline constexpr const char* DETECTED = "Corvanel Detected:  ";
inline constexpr const char* DISCOVERY_FINISHED = "CV system discovery finished.";
inline constexpr const char* DOWNGRADE_WARNING =
    "WARNING!!! Flashing older image than current firmware may cause lost of settings\\passwords.";
inline constexpr const char* SAME_VERSION_RUNNING =
    "Firmware version currently running in CV is the same as the new firmware version. ";
inline constexpr const char* NEWER_VERSION_RUNNING =
    "Firmware version currently running in CV is newer than the new firmware version. ";
inline constexpr const char* REWRITE_FORCED = "Firmware rewrite has been forced.";
inline constexpr const char* UPLOAD_LABEL = "Uploading firmware:  ";
inline constexpr const char* STARTING_UPDATE = "Starting CV update process ...";
inline constexpr const char* STANDBY_LABEL = "Updating Standby CV: ";
inline constexpr const char* REBOOTING_STANDBY = "Rebooting Standby CV, please wait  ... ";
inline constexpr const char* STANDBY_REBOOTED = "Standby CV rebooted  ";
inline constexpr const char* ACTIVE_LABEL = "Updating Active CV:  ";
inline constexpr const char* ACTIVE_LOG = "Active CV Log:";
inline constexpr const char* STANDBY_LOG = "Standby CV Log:";
inline constexpr const char* RETRYING = "Retrying connection to Corvanel ...";
inline constexpr const char* ACTIVE_NOT_RESPONDING =
    "Active CV is not responding after reboot.\nThis could be due to the CV obtaining a new DHCP IP address.\n"
    "Please check the CV manually and reboot if needed.";
inline constexpr const char* STANDBY_NOT_RESPONDING =
    "Standby CV is not responding after reboot.\nPlease check the CV manually and reboot if needed.";
inline constexpr const char* PASSWORD_CHANGED =
    "The password has been changed during update. Manual CV reset may be required.";
inline constexpr const char* REBOOTING = "Rebooting CV, please wait ...";
inline constexpr const char* UPLOADING = "Uploading firmware ...";
inline constexpr const char* FINISHED_UPLOADING = "Finished uploading Firmware file ";
inline constexpr const char* UPDATING_STANDBY = "Updating Standby CV firmware ...";
inline constexpr const char* STANDBY_COMPLETE = "Standby CV update complete ...";
inline constexpr const char* UPDATING_ACTIVE = "Updating Active CV firmware ...";
inline constexpr const char* ACTIVE_COMPLETE = "Active CV update complete ...";
// Run sequence
inline constexpr const char* CONNECTING = "Connecting to CV, please wait...";
inline constexpr const char* FINAL_REPORT_HEAD = "CV Firmware Version after REBOOT:\n";
inline constexpr const char* UPDATE_FINISHED = "CV firmware update finished successfully.";
inline constexpr const char* FLASH_WARNING =
    "Warning: Flash operation on CV cannot be aborted even\nif this utility terminated.\n"
    "Please check CV system log in few minutes";
// Driver
inline constexpr const char* TERMINATED = "CV firmware update process was terminated by user.";
inline constexpr const char* EVENTS_CONNECTION_FAILED =
    "Client cannot establish a connection to receive Corvanel events.";
inline constexpr const char* DEFAULT_LOG_BASE = "/var";
inline constexpr const char* LOG_SUBDIRECTORIES = "/qz/log";
inline constexpr const char* LOG_FILE_NAME = "cv.log";
inline constexpr const char* DISCOVERY_FILE_NAME = "cvdata.xml";
inline constexpr const char* HELP_LOG = "Log directory name. If not specified, log will be stored in:\n";
inline constexpr const char* HELP_CACERT = "CA certificate file trusted to verify the CV's TLS certificate.";
inline constexpr const char* HELP_INSECURE = "Connect without verifying the CV's TLS certificate (not recommended).";
inline constexpr const char* HELP_PINNEDPUBKEY =
    "Public key pins (sha256//<base64>, separated by ';'); the CV's key must match one.";
inline constexpr const char* PROMPT_ADDRESS = "CV network address:";
inline constexpr const char* PROMPT_FIRMWARE = "Firmware filename:";
inline constexpr const char* PROMPT_USER = "Username:";
inline constexpr const char* PROMPT_PASSWORD = "Password:";
inline constexpr const char* INSECURE_WARNING =
    "Warning: TLS certificate verification is disabled (-insecure); the controller's identity is not checked.";
inline constexpr const char* UPLOAD_STALLED = "Upload stalled: the Corvanel has taken no data for 60 seconds.";
} // namespace cvText
