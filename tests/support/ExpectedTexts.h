// The texts the tests expect the program to print and log, written out here
// once, from what the program is to say, never taken from its own texts
// (app/Texts.h, base/StatusTexts.h): an expectation that came from the code
// under test would follow any change of it. The end-to-end scripts read them
// from here too (tests/support/expected_texts.py), so the file keeps one form:
// `const std::string NAME = "..." "..." + EARLIER_NAME + "...";`, comments,
// nothing else.
#pragma once

#include <string>

namespace expected {

// The message of status 4120, the console's report of a run ended by a
// signal or a refusal at a prompt, and the log entry that ends its log.
const std::string TERMINATED_MESSAGE = "CV firmware update process was terminated by user.";
const std::string TERMINATED_ERROR = "Error: 4120: " + TERMINATED_MESSAGE;
const std::string TERMINATED = "\n" + TERMINATED_ERROR + "\n\n";
const std::string TERMINATED_ENTRY = "ROLLKIT_CV_ERR:4120:" + TERMINATED_MESSAGE;

// The messages of status codes, as the console's error line and the log's entry carry them
// ("\nError: <code>: <message>\n\n", "ROLLKIT_CV_ERR:<code>:<message>").
// 1000 and 1001: the event connection could not be set up.
const std::string EVENTS_CONNECTION_FAILED_MESSAGE = "Client cannot establish a connection to receive Corvanel events.";
// 1010, followed by the image file's name.
const std::string FILE_INACCESSIBLE_MESSAGE = "Client cannot access firmware file:  ";
const std::string CHECKSUM_MISMATCH_MESSAGE = "Firmware file became corrupted during transfer to CV.";
const std::string SUBSCRIBE_FAILED_MESSAGE = "Client cannot subscribe to Corvanel events.";
const std::string UNREACHABLE_MESSAGE = "Client cannot connect with the Corvanel.  Verify the target address is "
                                        "correct and can be accessed from your system.";
// 1017, a certificate that was not trusted: IDENTITY_UNVERIFIED_MESSAGE "<reason>" IDENTITY_UNVERIFIED_ADVICE;
// a key that matched no pin given: IDENTITY_UNVERIFIED_MESSAGE KEY_NOT_PINNED "<pin>" KEY_MATCHES_NO_PIN
// "<pin>.".
// The reason the TLS library gives, and 1017 passes on, for a certificate whose chain no trusted CA signed.
const std::string UNTRUSTED_ISSUER = "unable to get local issuer certificate";
const std::string IDENTITY_UNVERIFIED_MESSAGE = "Client cannot verify the identity of the Corvanel: ";
const std::string IDENTITY_UNVERIFIED_ADVICE =
    ". Trust its CA with -cacert <file>, or connect without verification with -insecure.";
const std::string KEY_NOT_PINNED = "its public key ";
const std::string KEY_MATCHES_NO_PIN = " matches no pin of -pinnedpubkey. If that key is the controller's (check "
                                       "it out of band), pin it with -pinnedpubkey ";
// 1018: CA_FILE_UNUSABLE_MESSAGE "<path>: <reason>" CA_FILE_UNUSABLE_ADVICE.
const std::string CA_FILE_UNUSABLE_MESSAGE = "Client cannot use the CA file given with -cacert: ";
const std::string CA_FILE_UNUSABLE_ADVICE = ". Give a regular file of PEM certificates.";
const std::string CHECK_WOULD_UPDATE_MESSAGE =
    "The CV firmware update would run.  Check run ended before the upload; nothing was changed.";
const std::string SAME_VERSION_MESSAGE =
    "The CV firmware version currently installed is the same as the new firmware version. CV Upgrade cancelled.";
const std::string NEWER_INSTALLED_MESSAGE =
    "The CV firmware version currently installed is newer than the new firmware version.  CV Upgrade cancelled.";
const std::string FLASH_RUNNING_MESSAGE = "Active firmware update is in progress.  Allow the firmware update to "
                                          "complete and try at a later time.  Update cancelled.";
const std::string NOT_ON_ACTIVE_MESSAGE = "Firmware upgrade permitted only thru Active CV.";
// 4167 and 4168; on the console, where the file's path is known, followed by " in " and the path.
const std::string LOG_FILE_FAILED_MESSAGE = "Client cannot open/create log file.";
const std::string LOG_FILE_FAILED_IN = LOG_FILE_FAILED_MESSAGE + " in ";
const std::string DISCOVERY_FILE_FAILED_MESSAGE = "Client cannot open/create discovery data file.";
const std::string DISCOVERY_FILE_FAILED_IN = DISCOVERY_FILE_FAILED_MESSAGE + " in ";
// 4171, followed by the result file's path.
const std::string RESULT_FILE_FAILED_MESSAGE = "Client cannot write the result file:  ";

// The warnings before TERMINATED: a signal while a flash runs, and after the
// Active's flash completed, before the versions were read back.
const std::string FLASH_WARNING = "\n\nWarning: Flash operation on CV cannot be aborted even\nif this utility "
                                  "terminated.\nPlease check CV system log in few minutes\n";
const std::string BOTH_FLASHED = "\n\nWarning: Both CVs were flashed; the check of the firmware they run after the "
                                 "reboot was interrupted.\nRun cvupgrade -d to see their versions.\n";
const std::string ONE_FLASHED = "\n\nWarning: The CV was flashed; the check of the firmware it runs after the reboot "
                                "was interrupted.\nRun cvupgrade -d to see its version.\n";

// The banner of the interactive console.
const std::string BANNER = "\nQZ Corvanel Firmware Flash Utility v1.0.10\nCopyright (c) QZ Systems. All rights "
                           "reserved.\n\n";

// The start of the usage text after the banner, and its last line.
const std::string USAGE_HEAD = "Usage: cvupgrade [OPTIONS]\n\nOPTIONS:\n";
const std::string USAGE_END = "\nSee cvupgrade(8) for exit statuses and examples.\n\n";

// The console's report of a command line it cannot take.
const std::string INVALID_COMMAND_LINE = "\nError: 4140: An invalid or missing command line parameter was found.\n\n";
// The line after it for a target that cannot be used, after the option (or variable) and the quoted value.
const std::string NOT_A_TARGET =
    " is not an address or host name (letters, digits and . - : % only). See cvupgrade -h.\n\n";
// The same for a word that is no option, and an option without its value, after the quoted word or the option.
const std::string NOT_AN_OPTION = " is not an option. See cvupgrade -h.\n\n";
const std::string NEEDS_A_VALUE = " needs a value after it. See cvupgrade -h.\n\n";
// The line after an error at a prompt when there is no terminal to ask on.
const std::string NO_TERMINAL_HINT =
    "No terminal to ask on: give the values as options, the password in CV_PASSWORD, or run with -s.\n\n";
const std::string NOT_PINS = " is not a list of sha256//<base64> pins separated by ';'. See cvupgrade -h.\n\n";

// The log's warning of a run with -insecure, followed by what the controller is trusted by.
const std::string INSECURE_WARNING = "Warning: TLS certificate verification is disabled (-insecure); ";

// Lines of every run, on the console and in the log.
const std::string SESSION_STARTED = ">>>>>> Session Started <<<<<<";
const std::string CONNECTING = "Connecting to CV, please wait...";
const std::string UPDATE_FINISHED = "CV firmware update finished successfully.";
const std::string DISCOVERY_FINISHED = "CV system discovery finished.";

// The head of the enclosure summary shown before the version policy asks, and the headings of its sections.
const std::string ENCLOSURE_HEAD = "Corvanel Detected:  ";
const std::string STANDBY_SECTION = "Standby CV\n----------\n";
const std::string ACTIVE_SECTION = "Active CV\n---------\n";

// The message of a 4166 when the terminal cannot be read or written.
const std::string TERMINAL_FAILED_MESSAGE = "Client cannot read\\write from\\to terminal";

// The messages of a 4166 for an image file: IMAGE_UNREADABLE_MESSAGE "<path>", or IMAGE_UNOFFICIAL_MESSAGE.
const std::string IMAGE_UNREADABLE_MESSAGE = "Client cannot read firmware file:  ";
const std::string IMAGE_UNOFFICIAL_MESSAGE =
    "Client cannot validate the firmware image.  Firmware image is an unofficial and unsupported release.";

// The version policy's refusals (4166): UNSUPPORTED_VERSION "<target>" NOT_SUPPORTED; UPGRADE_FROM
// "<installed>" UPGRADE_TO "<target>" NOT_ALLOWED.
const std::string UNSUPPORTED_VERSION = "Firmware version ";
const std::string NOT_SUPPORTED = " is not supported by this CV.";
const std::string UPGRADE_FROM = "Firmware upgrade from version ";
const std::string UPGRADE_TO = " to version ";
const std::string NOT_ALLOWED = " is not allowed.";
// Its question: UPGRADE_QUESTION, REWRITE_QUESTION or DOWNGRADE_QUESTION, then "<target>", then
// PROCEED_TO_UPGRADE (or PROCEED_TO_DOWNGRADE) and YES_NO.
const std::string UPGRADE_QUESTION = "CV firmware is being upgraded to version ";
const std::string REWRITE_QUESTION = "CV firmware is being upgraded again with version ";
const std::string DOWNGRADE_QUESTION = "CV firmware is being downgraded to version ";
const std::string PROCEED_TO_UPGRADE = ".  Proceed to upgrade the CV firmware";
const std::string PROCEED_TO_DOWNGRADE = ". Proceed to downgrade the CV firmware";
const std::string YES_NO = "? (yes/no) ";
// The notice of intermediate images before the question: STEPS_REQUIRED "<count>" STEPS_TO "<target>" ".\n\n"
// STEPS_FOLLOW, then STEP_ITEM "<version>\n" for each step and for the target, the last with another "\n",
// then REBOOTS_AHEAD.
const std::string STEPS_REQUIRED = "\nThe firmware upgrade process requires ";
const std::string STEPS_TO = " intermediate firmware version(s) to properly\nupgrade the CV firmware to version ";
const std::string STEPS_FOLLOW = "The upgrade process will perform the following steps: \n\n";
const std::string STEP_ITEM = "\t* Upgrade CV firmware to version ";
const std::string REBOOTS_AHEAD = "The CV will reboot multiple times.\n\n";
// Its log lines when force rewrites the version installed, or one older than it, named with -version.
const std::string SAME_RUNNING = "Firmware version currently running in CV is the same as the new firmware version. ";
const std::string NEWER_RUNNING = "Firmware version currently running in CV is newer than the new firmware version. ";
const std::string REWRITE_FORCED = "Firmware rewrite has been forced.";

// The wait for a flash already under way before the upload, shown with the seconds left (console only).
const std::string WATCH_LABEL = "Checking that no other firmware update is running: ";

// The steps of an update, on the console, in the log or both, in the order they come.
// Each image: UPDATING_TO_VERSION "<version> ...", with intermediate images "<version> ... Step <n> of <count>".
const std::string UPDATING_TO_VERSION = "Updating CV firmware to version ";
const std::string CHECKING_STATUS = "Checking CV status ...";
const std::string UPLOADING = "Uploading firmware ...";
const std::string UPLOAD_FINISHED = "Finished uploading Firmware file ";
const std::string STARTING_UPDATE = "Starting CV update process ...";
const std::string STANDBY_FLASH_STARTED = "Updating Standby CV firmware ...";
const std::string STANDBY_FLASH_COMPLETE = "Standby CV update complete ...";
const std::string STANDBY_REBOOTING = "Rebooting Standby CV, please wait  ... ";
const std::string STANDBY_REBOOTED = "Standby CV rebooted  ";
const std::string ACTIVE_FLASH_STARTED = "Updating Active CV firmware ...";
const std::string ACTIVE_FLASH_COMPLETE = "Active CV update complete ...";
const std::string REBOOTING = "Rebooting CV, please wait ...";
// The statistics after each phase of a flash (debug mode only), each figure right-aligned in four places:
// EVENT_AVERAGE "<n>" SECONDS, EVENT_TIME "<n>" SECONDS, EVENT_COUNT "<n>\n", EVENT_QUEUE "<n>" QUEUE_END.
const std::string EVENT_AVERAGE = "  Average time between events: ";
const std::string EVENT_TIME = "  Time lapsed for this task  : ";
const std::string EVENT_COUNT = "  Total number of events     : ";
const std::string EVENT_QUEUE = "  Maximum queue size         : ";
const std::string SECONDS = " secs.\n";
const std::string QUEUE_END = " \n\n";
// The labels of the progress bars of the upload and of each controller's flash.
const std::string UPLOAD_LABEL = "Uploading firmware:  ";
const std::string STANDBY_LABEL = "Updating Standby CV: ";
const std::string ACTIVE_LABEL = "Updating Active CV:  ";
// Each failed attempt to find the controllers again after the reboot (log only).
const std::string RETRYING = "Retrying connection to Corvanel ...";
// The messages of 4164: the controllers were not found again after the reboot.
const std::string PASSWORD_CHANGED = "The password has been changed during update. Manual CV reset may be required.";
const std::string STANDBY_NOT_BACK =
    "Standby CV is not responding after reboot.\nPlease check the CV manually and reboot if needed.";
const std::string ACTIVE_NOT_BACK = "Active CV is not responding after reboot.\nThis could be due to the CV obtaining "
                                    "a new DHCP IP address.\nPlease check the CV manually and reboot if needed.";
// The first line of the final report.
const std::string FINAL_REPORT_HEAD = "CV Firmware Version after REBOOT:\n";

// The summary after an update of the two-controller enclosure (support/UpdateScenario.h) from 3.50 to 3.60.
const std::string UPDATED_SUMMARY =
    "Summary:\n  Bay 1: Active 3.50 -> Active 3.60\n  Bay 2: Standby 3.50 -> Standby 3.60\n";

// The log entry of a -version that the image does not carry.
const std::string VERSION_MISMATCH_ENTRY = "ROLLKIT_CV_ERR:4166:Version value does not match firmware file version.";

// The lines after an error that say what to do (interactive console only, never logged), in the
// parts around the data they name.
// 1013, a connection that failed: CONNECT_FAILED_HINT "<host>[ (<address>)] port <port>" FAILED_BECAUSE
// "<reason>"; a failed handshake: HANDSHAKE_FAILED_HINT "<host> port <port>" FAILED_BECAUSE "<reason>";
// a name that does not resolve: NAME_NOT_RESOLVED_HINT "<name>: <reason>".
const std::string CONNECT_FAILED_HINT = "Connecting to ";
const std::string HANDSHAKE_FAILED_HINT = "TLS handshake with ";
const std::string FAILED_BECAUSE = " failed: ";
const std::string NAME_NOT_RESOLVED_HINT = "Cannot resolve ";
// 1017, a certificate that is not trusted, one line each: CA_FILE_HINT "<path>" (or NO_CA_FILE_HINT),
// CERTIFICATE_NAMES_HINT "<names>", PIN_HINT "<pin>" (two lines). With the pin in the report (a key
// that matched no pin given), the names line alone.
const std::string CA_FILE_HINT = "CA file given: ";
const std::string NO_CA_FILE_HINT = "No -cacert given: the system's trusted CAs were used.";
const std::string CERTIFICATE_NAMES_HINT = "Certificate names: ";
// The names of the test certificate (localhost, ::1, 127.0.0.1 to 127.0.0.254): the first four shown.
const std::string TEST_CERTIFICATE_NAMES_HINT =
    CERTIFICATE_NAMES_HINT + "localhost, ::1, 127.0.0.1, 127.0.0.2 and 252 more";
const std::string PIN_HINT = "To trust this key alone, once it is checked by other means, run with:\n"
                             "-insecure -pinnedpubkey ";
// 4167 and 4168, a write of the log or of the discovery file that failed: DIRECTORY_HINT "<directory>: "
// then the reason, after "<file>: " when the file itself was at fault.
const std::string DIRECTORY_HINT = "Directory ";
const std::string NOT_ROOTS = "not owned by root";
const std::string WRITABLE_BY_OTHERS = "writable by users other than root";
const std::string SYMBOLIC_LINK = "a symbolic link";
const std::string NOT_REGULAR = "not a regular file";
const std::string OTHER_NAMES = "has other names (hard links)";

} // namespace expected
