#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/StartUp.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace {

// Written as the process exits, after the program's own run.
void reportDumpable()
{
    const std::string line = "\ndumpable=" + std::to_string(prctl(PR_GET_DUMPABLE)) + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) < 0)
        _exit(5);
}

// The start-up the binary makes (a usage request, which talks to no
// controller), in a child: the setting cannot be undone for the test process.
TEST(ProcessMemory, TheProgramsStartUpMakesTheProcessNotDumpable)
{
    const ChildEnding ending = runInChild([] {
        if (prctl(PR_GET_DUMPABLE) != 1)
            _exit(2);
        std::atexit(reportDumpable);
        ArgumentVector args({"-h"});
        runProgram(args.argc(), args.argv());
    });
    EXPECT_EQ(ending.exitStatus, 21) << ending.output;
    EXPECT_NE(ending.output.find("Usage: cvupgrade"), std::string::npos) << ending.output;
    EXPECT_NE(ending.output.find("\ndumpable=0\n"), std::string::npos) << ending.output;
}

} // namespace
