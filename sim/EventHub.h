// Event subscriptions: one bounded queue per subscription, and the long poll
// that holds a "getAllEvents" request until its queue has events.
#pragma once

#include "sim/EmuEvent.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class EventHub {
public:
    static constexpr size_t MAX_QUEUED = 4096;
    static constexpr size_t MAX_SUBSCRIPTIONS = 64;

    enum class WaitResult { Events, UnknownSubscription, Interrupted };

    int subscribe();
    bool unsubscribe(int pid);
    // Queues the event for every subscription.
    void publish(const EmuEvent& event);

    // Takes every queued event of `pid` into `events`, oldest first. With
    // `wait`, holds until there is at least one; `clientGone` is asked a few
    // times a second and ends the wait (Interrupted) when it answers true, as
    // do dropAll() and shutdown().
    WaitResult take(int pid, bool wait, const std::function<bool()>& clientGone, std::vector<EmuEvent>& events);

    // The reboot: forgets every subscription and ends every held poll.
    void dropAll();
    // The emulator stops: ends every held poll, now and later.
    void shutdown();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, std::deque<EmuEvent>> queues_;
    int nextPid_ = 1;
    uint64_t generation_ = 0; // bumped by dropAll()
    bool stopping_ = false;
};
