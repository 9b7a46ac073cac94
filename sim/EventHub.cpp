/*
 * Gives each subscription its own queue, which publish fills and take empties, all under one
 * mutex. A held take sleeps on the condition variable and checks everything afresh after each
 * wake-up, so the methods that change the queues or stop the hub notify all waiters.
 */
#include "sim/EventHub.h"

#include <chrono>

namespace {
constexpr auto CLIENT_CHECK_PERIOD = std::chrono::milliseconds(200);
}

int EventHub::subscribe()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // With 64 subscriptions numbered 1 to 64, the next one drops 1 and becomes 65.
    if (queues_.size() >= MAX_SUBSCRIPTIONS)
        queues_.erase(queues_.begin()); // lowest number: the oldest subscription
    const int pid = nextPid_++;
    queues_[pid];
    return pid;
}

bool EventHub::unsubscribe(int pid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const bool known = queues_.erase(pid) > 0;
    changed_.notify_all();
    return known;
}

void EventHub::publish(const EmuEvent& event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : queues_) {
        // A full queue loses its oldest event, so a subscriber that never polls costs bounded
        // memory.
        if (entry.second.size() >= MAX_QUEUED)
            entry.second.pop_front();
        entry.second.push_back(event);
    }
    changed_.notify_all();
}

EventHub::WaitResult EventHub::take(int pid, bool wait, const std::function<bool()>& clientGone,
                                    std::vector<EmuEvent>& events)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t generation = generation_;
    for (;;) {
        // Tested before the lookup: after dropAll a held poll ends as Interrupted, not as
        // UnknownSubscription.
        if (stopping_ || generation != generation_)
            return WaitResult::Interrupted;
        auto it = queues_.find(pid);
        if (it == queues_.end())
            return WaitResult::UnknownSubscription;
        if (!it->second.empty() || !wait) {
            events.assign(it->second.begin(), it->second.end());
            it->second.clear();
            return WaitResult::Events;
        }
        changed_.wait_for(lock, CLIENT_CHECK_PERIOD);
        // The callback runs unlocked so it cannot hold up publishers; the queue may vanish
        // meanwhile, so the loop looks it up again.
        lock.unlock();
        const bool gone = clientGone && clientGone();
        lock.lock();
        if (gone)
            return WaitResult::Interrupted;
    }
}

void EventHub::dropAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    queues_.clear();
    ++generation_;
    changed_.notify_all();
}

void EventHub::shutdown()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
}
