#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "app/ProcessMemory.h"
#include "support/ChildProcess.h"

namespace {

TEST(ProcessMemory, ProcessIsNoLongerDumpable)
{
    // In a child: the setting cannot be undone for the test process itself.
    const ChildEnding ending = runInChild([] {
        if (prctl(PR_GET_DUMPABLE) != 1)
            _exit(2);
        if (!keepMemoryPrivate())
            _exit(3);
        _exit(prctl(PR_GET_DUMPABLE) == 0 ? 0 : 4);
    });
    EXPECT_EQ(ending.exitStatus, 0) << "2: dumpable before, 3: call failed, 4: still dumpable";
}

} // namespace
