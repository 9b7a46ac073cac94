// The clock of the procedure's tests itself: its bounds must not pass a loop
// that polls without sleeping.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include "support/ChildProcess.h"
#include "support/FastClock.h"

namespace {

void spendProcessorTime(long long ms)
{
    timespec start{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (timespec now = start;; clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now))
        if ((now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000 > ms)
            return;
}

// In a child, which ends before the clock's own check could fail this test.
int spunAfter(long long busyMs)
{
    return runInChild([busyMs] {
               FastClock clock(1000);
               clock.sleepMilliseconds(10);
               spendProcessorTime(busyMs);
               clock.sleepMilliseconds(10);
               _exit(clock.spun() ? 1 : 0);
           })
        .exitStatus;
}

TEST(FastClock, MarksAThreadThatPolledWithoutSleeping)
{
    EXPECT_EQ(spunAfter(FastClock::POLLING_LIMIT_MS + 100), 1);
    EXPECT_EQ(spunAfter(20), 0);
}

} // namespace
