// Linked into every test program: after the last test, waits for the worker
// threads the tests gave up on to end before the process exits. A worker
// still ending while the process exits loses its TLS library state (the
// library's own clean-up at exit has run), which the leak checker of the
// sanitizer build then reports against whichever test ran last.
#include <gtest/gtest.h>

#include "support/ProcessThreads.h"

namespace {

class WorkersEndBeforeExit : public ::testing::Environment {
public:
    void SetUp() override { threadsAtStart_ = processThreadCount(); }
    // A worker ends within its exchange's bound; one that outlives this is
    // reported, not waited for.
    void TearDown() override
    {
        if (!threadsReturnTo(threadsAtStart_, 10000))
            ADD_FAILURE() << "worker threads still running 10 s after the last test: " << processThreadCount()
                          << " threads, " << threadsAtStart_ << " at the start";
    }

private:
    int threadsAtStart_ = 0;
};

[[maybe_unused]] ::testing::Environment* const workersEndBeforeExit =
    ::testing::AddGlobalTestEnvironment(new WorkersEndBeforeExit);

} // namespace
