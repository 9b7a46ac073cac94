// The worker base: start once, the running flag as the hand-over, and
// cancellation that stops results and frees the owner at once.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "commands/Sleep.h"
#include "commands/Thread.h"

namespace {

// What the test and a worker's thread share; the thread holds it too, so it
// outlives a deleted worker.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<bool> ended{false}; // the thread has let go of its work
    std::atomic<int> published{0};
};

// Held by the work alone: the thread drops it after its last touch of the
// running flag, so `ended` marks the real end of the thread's run.
class EndMark {
public:
    explicit EndMark(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    ~EndMark() { gate_->ended = true; }
    EndMark(const EndMark&) = delete;
    EndMark& operator=(const EndMark&) = delete;
    Gate& gate() const { return *gate_; }

private:
    std::shared_ptr<Gate> gate_;
};

// Waits for the gate, then publishes 42.
class GatedWorker : public cvThread {
public:
    explicit GatedWorker(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}

protected:
    Work work() override
    {
        auto mark = std::make_shared<EndMark>(gate_);
        return [mark](cvWorkerControl& control) {
            Gate& gate = mark->gate();
            while (!gate.open)
                sleepMilliseconds(1);
            control.publish([&] { gate.published = 42; });
        };
    }

private:
    std::shared_ptr<Gate> gate_;
};

bool waitFor(const std::atomic<bool>& flag)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!flag && std::chrono::steady_clock::now() < deadline)
        sleepMilliseconds(1);
    return flag;
}

TEST(WorkerThread, StartsOnceAndHandsOverThroughTheFlag)
{
    auto gate = std::make_shared<Gate>();
    GatedWorker worker(gate);
    EXPECT_FALSE(worker.isRunning());
    EXPECT_EQ(worker.start(), 1);
    EXPECT_TRUE(worker.isRunning());
    EXPECT_EQ(worker.start(), 0); // already running: nothing started
    gate->open = true;
    worker.waitUntilDone();
    EXPECT_FALSE(worker.isRunning());
    EXPECT_EQ(gate->published, 42); // written before the flag cleared
}

TEST(WorkerThread, WorkThatEndsAtOnceLeavesTheFlagCleared)
{
    auto gate = std::make_shared<Gate>();
    gate->open = true;
    GatedWorker worker(gate);
    ASSERT_EQ(worker.start(), 1);
    ASSERT_TRUE(waitFor(gate->ended));
    EXPECT_FALSE(worker.isRunning());
    EXPECT_EQ(gate->published, 42);

    cvThread base; // the base work does nothing
    ASSERT_EQ(base.start(), 1);
    base.waitUntilDone();
    EXPECT_FALSE(base.isRunning());
}

TEST(WorkerThread, IdleWorkerIgnoresCancelAndWait)
{
    auto gate = std::make_shared<Gate>();
    GatedWorker worker(gate);
    worker.cancel();
    EXPECT_FALSE(worker.isRunning());
    const auto before = std::chrono::steady_clock::now();
    worker.waitUntilDone();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
}

TEST(WorkerThread, CancelledWorkPublishesNothing)
{
    auto gate = std::make_shared<Gate>();
    GatedWorker worker(gate);
    ASSERT_EQ(worker.start(), 1);
    worker.cancel();
    EXPECT_FALSE(worker.isRunning());
    gate->open = true;
    ASSERT_TRUE(waitFor(gate->ended));
    EXPECT_EQ(gate->published, 0);
    EXPECT_FALSE(worker.isRunning());
}

TEST(WorkerThread, OwnerMayDeleteARunningWorker)
{
    auto gate = std::make_shared<Gate>();
    auto worker = std::make_unique<GatedWorker>(gate);
    ASSERT_EQ(worker->start(), 1);
    worker.reset(); // cancels; the thread still runs on what it shares
    gate->open = true;
    ASSERT_TRUE(waitFor(gate->ended));
    EXPECT_EQ(gate->published, 0);
}

TEST(WorkerControl, CancelShutsDownTheRegisteredSocket)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    cvWorkerControl control;
    control.markStarted();
    ASSERT_TRUE(control.attachSocket(pair[0]));
    auto blocked = std::async(std::launch::async, [&] {
        char byte;
        return recv(pair[0], &byte, 1, 0); // nothing is ever sent
    });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    control.cancel();
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(blocked.get(), 0);
    // A socket connected after the cancellation is shut down at once.
    int late[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, late), 0);
    EXPECT_FALSE(control.attachSocket(late[0]));
    char byte;
    EXPECT_EQ(recv(late[0], &byte, 1, 0), 0);
    for (const int fd : {pair[0], pair[1], late[0], late[1]})
        close(fd);
}

} // namespace
