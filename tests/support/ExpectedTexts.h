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
const std::string TERMINATED = "\nError: 4120: CV firmware update process was terminated by user.\n\n";
const std::string TERMINATED_ENTRY = "ROLLKIT_CV_ERR:4120:CV firmware update process was terminated by user.";

// The message of status 4168: the discovery file could not be written.
const std::string DISCOVERY_FILE_FAILED_MESSAGE = "Client cannot open/create discovery data file.";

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

// The console's report of a command line it cannot take.
const std::string INVALID_COMMAND_LINE = "\nError: 4140: An invalid or missing command line parameter was found.\n\n";

// Lines of every run, on the console and in the log.
const std::string SESSION_STARTED = ">>>>>> Session Started <<<<<<";
const std::string CONNECTING = "Connecting to CV, please wait...";
const std::string UPDATE_FINISHED = "CV firmware update finished successfully.";
const std::string DISCOVERY_FINISHED = "CV system discovery finished.";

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
