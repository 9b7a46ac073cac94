// The flash as the Active controller runs it: Standby first when present,
// then itself, every step announced to the subscribers, then the reboot.
#pragma once

#include "sim/Enclosure.h"
#include "sim/EventHub.h"
#include "sim/Scenario.h"
#include "sim/SessionTable.h"
#include "sim/StopSignal.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class FlashSequence {
public:
    FlashSequence(Enclosure& enclosure, EventHub& events, SessionTable& sessions, const Scenario& scenario,
                  StopSignal& stop);
    ~FlashSequence();
    FlashSequence(const FlashSequence&) = delete;
    FlashSequence& operator=(const FlashSequence&) = delete;

    // Starts flashing an image of version `fwVersion` ("" keeps the
    // versions). Returns the flash's number, or 0 when a flash runs already.
    uint64_t start(const std::string& fwVersion);
    // Holds the caller until flash `id` may be answered (the Active flash is
    // complete, just before the reboot); false when the emulator stops first.
    bool waitUntilAnswerable(uint64_t id);
    // The answer to flash `id` has been sent (or could not be): the reboot
    // that closes every connection may begin.
    void answered(uint64_t id);
    // Someone else's flash: flash events for `durationMs`, no reboot.
    void startForeign(int durationMs);
    // Waits for the running sequence (the emulator stops).
    void join();

private:
    void run(std::string fwVersion, uint64_t id);
    void runForeign(int durationMs);
    bool flashStandby(int bay, uint64_t id, const std::string& fwVersion);
    bool progressPhase(const char* progressEvent);
    // Raises `mark` (one of the ids below) to `id` and wakes the waiters.
    void advance(uint64_t& mark, uint64_t id);
    // Waits until `mark` reaches `id`; false when the emulator stops or
    // `deadline` passes first.
    bool awaitMark(const uint64_t& mark, uint64_t id, std::chrono::steady_clock::time_point deadline);
    // The Active in `bay` reboots into what flash `id` left it.
    bool reboot(int bay, uint64_t id, const std::string& fwVersion);
    // What `bay` runs after flash `id` of an image of `fwVersion`: that
    // version, or "" (its own) when the scenario says the flash does not take.
    std::string versionAfter(int bay, uint64_t id, const std::string& fwVersion) const;
    void publish(const EmuEvent& event);
    void launch(std::thread worker);

    Enclosure& enclosure_;
    EventHub& events_;
    SessionTable& sessions_;
    const ScenarioTiming timing_;
    const bool standbyReturns_;
    StopSignal& stop_;

    std::mutex mutex_;
    std::condition_variable changed_; // either mark below advanced
    uint64_t lastId_ = 0;
    uint64_t answerableId_ = 0;
    uint64_t answeredId_ = 0;
    std::mutex threadMutex_; // guards thread_ only, never held with mutex_
    std::thread thread_;
};
