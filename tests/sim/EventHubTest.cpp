/*
 * Checks how published events reach clients that poll for them. A subscription number selects a
 * queue, publishing adds to the queues of the subscriptions that exist at that moment, and take()
 * moves one queue into the caller's vector. Where a poll has to be held, it runs on a second
 * thread through std::async while the test thread publishes, drops the subscriptions or sets a
 * flag. The result of take() tells events, an interrupted wait and an unknown subscription apart.
 */
#include "sim/EventHub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;

std::vector<std::string> names(const std::vector<EmuEvent>& events)
{
    std::vector<std::string> out;
    for (const EmuEvent& e : events)
        out.push_back(e.name);
    return out;
}

TEST(EventHub, HeldPollReturnsAllEventsQueuedByThen)
{
    EventHub hub;
    const int pid = hub.subscribe();
    std::vector<EmuEvent> events;
    // The lambda writes to the vector by reference, so the test must not read it until poll.get()
    // has returned.
    auto poll = std::async(std::launch::async, [&] { return hub.take(pid, true, nullptr, events); });
    EXPECT_EQ(poll.wait_for(300ms), std::future_status::timeout) << "the poll must wait for an event";
    hub.publish(makeProgressEvent("EVENT_STANDBY_FLASH_PROGRESS", 40));
    ASSERT_EQ(poll.get(), EventHub::WaitResult::Events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].hasNumValue);
    EXPECT_EQ(events[0].numValue, 40);

    hub.publish(makeEvent("EVENT_FLASH_STARTED"));
    hub.publish(makeEvent("EVENT_FLASH_COMPLETE"));
    ASSERT_EQ(hub.take(pid, true, nullptr, events), EventHub::WaitResult::Events);
    // The vector still held the progress event from the first take(). Finding exactly two names
    // shows that take() replaces the contents and does not append.
    EXPECT_EQ(names(events), (std::vector<std::string>{"EVENT_FLASH_STARTED", "EVENT_FLASH_COMPLETE"}));
}

TEST(EventHub, EachSubscriptionHasItsOwnQueue)
{
    EventHub hub;
    // One event is published before the second subscription and one after it, so the later queue
    // must hold only the second event.
    const int early = hub.subscribe();
    hub.publish(makeEvent("EVENT_FLASH_PENDING"));
    const int late = hub.subscribe();
    hub.publish(makeEvent("EVENT_CV_REBOOT"));
    std::vector<EmuEvent> events;
    ASSERT_EQ(hub.take(early, false, nullptr, events), EventHub::WaitResult::Events);
    EXPECT_EQ(names(events), (std::vector<std::string>{"EVENT_FLASH_PENDING", "EVENT_CV_REBOOT"}));
    ASSERT_EQ(hub.take(late, false, nullptr, events), EventHub::WaitResult::Events);
    EXPECT_EQ(names(events), (std::vector<std::string>{"EVENT_CV_REBOOT"}));
    // The queue was emptied by the take() before, so with waiting off the result is still Events,
    // with an empty vector.
    ASSERT_EQ(hub.take(late, false, nullptr, events), EventHub::WaitResult::Events);
    EXPECT_TRUE(events.empty()) << "a poll without waiting answers at once";
}

TEST(EventHub, UnknownAndRemovedSubscriptions)
{
    EventHub hub;
    const int pid = hub.subscribe();
    std::vector<EmuEvent> events;
    // Waiting is on, yet the call has to return at once: nothing would ever be published to a
    // number that was not handed out, and the test would hang.
    EXPECT_EQ(hub.take(pid + 1, true, nullptr, events), EventHub::WaitResult::UnknownSubscription);
    EXPECT_TRUE(hub.unsubscribe(pid));
    EXPECT_FALSE(hub.unsubscribe(pid));
    EXPECT_EQ(hub.take(pid, true, nullptr, events), EventHub::WaitResult::UnknownSubscription);
}

TEST(EventHub, RebootAndLeavingClientEndAHeldPoll)
{
    EventHub hub;
    const int pid = hub.subscribe();
    std::vector<EmuEvent> events;
    // The client check runs only inside the wait: once it has been asked,
    // the poll is held.
    std::promise<void> held;
    std::atomic<bool> heldOnce{false};
    auto poll = std::async(std::launch::async, [&] {
        return hub.take(
            pid, true,
            [&] {
                // The wait may ask the check many times, but a promise can be set only once and
                // throws on a second set_value(). exchange() returns the old value, so only the
                // first call gets through.
                if (!heldOnce.exchange(true))
                    held.set_value();
                return false;
            },
            events);
    });
    // The result is kept and judged after dropAll(), because the poll has to be ended in either
    // case; otherwise poll.get() could block for ever.
    const bool wasHeld = held.get_future().wait_for(20s) == std::future_status::ready;
    hub.dropAll();
    EXPECT_TRUE(wasHeld);
    EXPECT_EQ(poll.get(), EventHub::WaitResult::Interrupted);
    // dropAll() removes the subscription itself as well as ending the wait, so the old number is
    // unknown from here on.
    EXPECT_EQ(hub.take(pid, false, nullptr, events), EventHub::WaitResult::UnknownSubscription);

    const int next = hub.subscribe();
    std::atomic<bool> gone{false};
    auto left = std::async(std::launch::async, [&] {
        return hub.take(
            next, true, [&] { return gone.load(); }, events);
    });
    // Nothing is published and no hub method is called, so a poll that is already held ends only
    // if the wait asks the check again by itself. If the flag is set before the wait begins, the
    // result has to be the same.
    gone = true;
    EXPECT_EQ(left.get(), EventHub::WaitResult::Interrupted);
}

TEST(EventHub, QueuesAndSubscriptionsAreBounded)
{
    EventHub hub;
    const int first = hub.subscribe();
    // The events are numbered from 0 and ten more are sent than fit, so 0 to 9 are discarded and
    // the queue starts at 10.
    for (size_t i = 0; i < EventHub::MAX_QUEUED + 10; ++i)
        hub.publish(makeProgressEvent("EVENT_FLASH_PROGRESS", static_cast<int>(i)));
    std::vector<EmuEvent> events;
    ASSERT_EQ(hub.take(first, false, nullptr, events), EventHub::WaitResult::Events);
    ASSERT_EQ(events.size(), EventHub::MAX_QUEUED);
    EXPECT_EQ(events.front().numValue, 10) << "the oldest events go first";

    // Together with the first subscription this makes one more than the maximum, which pushes out
    // exactly the oldest.
    for (size_t i = 0; i < EventHub::MAX_SUBSCRIPTIONS; ++i)
        hub.subscribe();
    EXPECT_EQ(hub.take(first, false, nullptr, events), EventHub::WaitResult::UnknownSubscription)
        << "the oldest subscription makes room";
}

} // namespace
