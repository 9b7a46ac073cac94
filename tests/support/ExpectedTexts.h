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

// The log entry of a -version that the image does not carry.
const std::string VERSION_MISMATCH_ENTRY = "ROLLKIT_CV_ERR:4166:Version value does not match firmware file version.";

} // namespace expected
