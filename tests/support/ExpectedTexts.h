// The texts the tests expect the program to print and log, written out here
// once, from what the program is to say, never taken from its own texts
// (app/Texts.h, base/StatusTexts.h): an expectation that came from the code
// under test would follow any change of it.
#pragma once

#include <string>

namespace expected {

// The console's report of a run ended by a signal, and the log entry that ends its log.
const std::string TERMINATED = "\nError: 4120: CV firmware update process was terminated by user.\n\n";
const std::string TERMINATED_ENTRY = "ROLLKIT_CV_ERR:4120:CV firmware update process was terminated by user.";

// The warnings before TERMINATED: a signal while a flash runs, and after the
// Active's flash completed, before the versions were read back.
const std::string FLASH_WARNING = "\n\nWarning: Flash operation on CV cannot be aborted even\nif this utility "
                                  "terminated.\nPlease check CV system log in few minutes\n";
const std::string BOTH_FLASHED = "\n\nWarning: Both CVs were flashed; the check of the firmware they run after the "
                                 "reboot was interrupted.\nRun cvupgrade -d to see their versions.\n";
const std::string ONE_FLASHED = "\n\nWarning: The CV was flashed; the check of the firmware it runs after the reboot "
                                "was interrupted.\nRun cvupgrade -d to see its version.\n";

} // namespace expected
