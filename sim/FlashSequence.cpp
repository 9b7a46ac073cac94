/*
 * Plays a flash on a worker thread, paced by sleeps that a stop cuts short. Starting one claims
 * the enclosure with tryBeginFlash(), and the worker gives it back with endFlash() on its way out,
 * whether or not it was stopped. The worker and the request's thread meet at two marks: run()
 * raises answerableId_, which releases waitUntilAnswerable(), then waits for answered() before it
 * reboots. mutex_ guards the marks and the last id, while threadMutex_ guards the thread object.
 */
#include "sim/FlashSequence.h"

#include "sim/EmuLog.h"

#include <algorithm>
#include <chrono>

namespace {
// The longest the reboot is put off while the flash request's answer is still on its way.
constexpr int ANSWER_WAIT_MS = 10000;
// The longest a waiter takes to notice a stop.
constexpr int STOP_CHECK_MS = 200;
} // namespace

FlashSequence::FlashSequence(Enclosure& enclosure, EventHub& events, SessionTable& sessions, const Scenario& scenario,
                             StopSignal& stop)
    : enclosure_(enclosure), events_(events), sessions_(sessions), timing_(scenario.timing),
      standbyReturns_(scenario.standbyReturns), stop_(stop)
{
}

// Destroying a joinable std::thread would end the process, and the worker uses this object's
// members. The destructor does not raise the stop itself, so without one it waits for the sequence
// to run out.
FlashSequence::~FlashSequence()
{
    join();
}

void FlashSequence::join()
{
    // Held during the whole join. That cannot deadlock, because the worker never takes
    // threadMutex_; keep it so.
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (thread_.joinable())
        thread_.join();
}

void FlashSequence::launch(std::thread worker)
{
    std::lock_guard<std::mutex> lock(threadMutex_);
    // The previous sequence has ended its flash, so this join is short.
    if (thread_.joinable())
        thread_.join();
    // Assigning to a std::thread that is still joinable calls std::terminate, so the old one has
    // to be joined first.
    thread_ = std::move(worker);
}

uint64_t FlashSequence::start(const std::string& fwVersion)
{
    // This claim is what keeps two flashes apart: only the caller that wins it goes on to launch a
    // worker.
    if (!enclosure_.tryBeginFlash())
        return 0;
    uint64_t id = 0;
    {
        // The inner scope releases mutex_ before launch() takes threadMutex_.
        std::lock_guard<std::mutex> lock(mutex_);
        id = ++lastId_;
    }
    launch(std::thread(&FlashSequence::run, this, fwVersion, id));
    return id;
}

// When a flash already runs, nothing is started and nothing reported. A foreign flash takes no
// number, so the marks and later ids are unaffected.
void FlashSequence::startForeign(int durationMs)
{
    if (enclosure_.tryBeginFlash())
        launch(std::thread(&FlashSequence::runForeign, this, durationMs));
}

void FlashSequence::advance(uint64_t& mark, uint64_t id)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A mark never goes back: if answered(1) came after the mark had reached 2, it would stay
        // at 2.
        mark = std::max(mark, id);
    }
    changed_.notify_all();
}

bool FlashSequence::awaitMark(const uint64_t& mark, uint64_t id, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // `mark` is a reference to a member and is read afresh under the lock on each turn. As marks
    // only rise, reaching a later id also releases a waiter for an earlier one.
    while (mark < id) {
        if (stop_.stopped() || std::chrono::steady_clock::now() >= deadline)
            return false;
        // In slices: a stop does not notify this condition variable.
        changed_.wait_for(lock, std::chrono::milliseconds(STOP_CHECK_MS));
    }
    return true;
}

bool FlashSequence::waitUntilAnswerable(uint64_t id)
{
    // The maximum time point means no deadline. It is only compared with the clock; the actual
    // waits are the short slices in awaitMark().
    return awaitMark(answerableId_, id, std::chrono::steady_clock::time_point::max());
}

void FlashSequence::answered(uint64_t id)
{
    advance(answeredId_, id);
}

void FlashSequence::publish(const EmuEvent& event)
{
    emuLog("event " + event.name + (event.hasNumValue ? " " + std::to_string(event.numValue) : ""));
    events_.publish(event);
}

bool FlashSequence::progressPhase(const char* progressEvent)
{
    // With 3 steps the events say 33, 66 and 100, so the last one is 100 for any positive count.
    // With 0 steps the loop is skipped, which also avoids the division, and the phase counts as
    // done.
    for (int step = 1; step <= timing_.flashSteps; ++step) {
        if (!stop_.sleepFor(timing_.flashStepMs))
            return false;
        publish(makeProgressEvent(progressEvent, step * 100 / timing_.flashSteps));
    }
    return true;
}

// False means only that the emulator is stopping. A Standby that does not come back still gives
// true, and run() goes on to flash the Active.
bool FlashSequence::flashStandby(int bay, uint64_t id, const std::string& fwVersion)
{
    publish(makeEvent("EVENT_STANDBY_FLASH_STARTED"));
    if (!progressPhase("EVENT_STANDBY_FLASH_PROGRESS"))
        return false;
    publish(makeEvent("EVENT_STANDBY_FLASH_COMPLETE"));
    publish(makeEvent("EVENT_STANDBY_FLASH_BOOTING"));
    enclosure_.setRole(bay, ROLE_TRANSITION, OP_STATUS_STARTING);
    if (!stop_.sleepFor(timing_.standbyRebootMs))
        return false;
    if (!standbyReturns_) {
        enclosure_.removeController(bay);
        publish(makeEvent("EVENT_STANDBY_FLASH_FAILED"));
        return true;
    }
    // The version is set before the role, so a reader between the two calls finds the bay still in
    // transition, not a returned Standby with its old version.
    enclosure_.setVersion(bay, versionAfter(bay, id, fwVersion));
    enclosure_.setRole(bay, ROLE_STANDBY, OP_STATUS_OK);
    publish(makeEvent("EVENT_STANDBY_FLASH_BOOTED"));
    return true;
}

// With flashesNotTaken {2}, flash 2 yields "" and flashes 1 and 3 yield the image's version. An
// empty version or a bay without a controller returns `fwVersion` unchanged.
std::string FlashSequence::versionAfter(int bay, uint64_t id, const std::string& fwVersion) const
{
    ControllerSpec controller;
    if (fwVersion.empty() || !enclosure_.controller(bay, controller))
        return fwVersion;
    const std::vector<int>& notTaken = controller.flashesNotTaken;
    if (std::find(notTaken.begin(), notTaken.end(), static_cast<int>(id)) == notTaken.end())
        return fwVersion;
    emuLog("flash " + std::to_string(id) + " does not take in bay " + std::to_string(bay) + ": it stays at " +
           controller.fwVersion);
    return std::string();
}

bool FlashSequence::reboot(int bay, uint64_t id, const std::string& fwVersion)
{
    if (!stop_.sleepFor(timing_.rebootDelayMs))
        return false;
    emuLog("reboot: down for " + std::to_string(timing_.rebootDowntimeMs) + " ms");
    // The version is worked out before the downtime starts. Sessions and subscriptions are then
    // discarded, so none from before the reboot carries over.
    enclosure_.beginReboot(versionAfter(bay, id, fwVersion));
    sessions_.clear();
    events_.dropAll();
    if (!stop_.sleepFor(timing_.rebootDowntimeMs))
        return false;
    enclosure_.endReboot();
    emuLog("reboot: back");
    return true;
}

void FlashSequence::run(std::string fwVersion, uint64_t id)
{
    emuLog("flash " + std::to_string(id) + " started" + (fwVersion.empty() ? "" : ", image version " + fwVersion));
    publish(makeEvent("EVENT_FLASH_PENDING"));
    // Bay 0 stands for no Standby, in which case the Active's part begins at once.
    const int standby = enclosure_.standbyBay();
    bool going = standby == 0 || flashStandby(standby, id, fwVersion);
    if (going) {
        publish(makeEvent("EVENT_FLASH_STARTED"));
        going = progressPhase("EVENT_FLASH_PROGRESS");
    }
    if (going) {
        publish(makeEvent("EVENT_FLASH_COMPLETE"));
        going = stop_.sleepFor(timing_.flashAnswerDelayMs);
    }
    if (going) {
        publish(makeEvent("EVENT_CV_REBOOT"));
        // The reboot event is published before the mark is raised, so it precedes the answer to
        // the flash request.
        advance(answerableId_, id);
        // The flash request is answered before the reboot shuts its connection;
        // bounded, as a controller reboots in the end even when its answer is stuck.
        awaitMark(answeredId_, id, std::chrono::steady_clock::now() + std::chrono::milliseconds(ANSWER_WAIT_MS));
        reboot(enclosure_.answeringBay(), id, fwVersion);
    }
    // Reached on every path, including a stop; otherwise the enclosure would stay claimed and
    // start() would keep returning 0.
    enclosure_.endFlash();
}

void FlashSequence::runForeign(int durationMs)
{
    emuLog("a flash started elsewhere runs for " + std::to_string(durationMs) + " ms");
    publish(makeEvent("EVENT_FLASH_PENDING"));
    // The floor of 100 ms keeps the division below from meeting a zero step time.
    const int stepMs = std::max(timing_.flashStepMs, 100);
    // Rounded down, but at least one step: with steps of 100 ms, 1050 ms gives 10 steps and 50 ms
    // gives a single full one.
    const int steps = std::max(durationMs / stepMs, 1);
    bool going = true;
    for (int step = 1; step <= steps && going; ++step) {
        going = stop_.sleepFor(stepMs);
        if (going)
            publish(makeProgressEvent("EVENT_FLASH_PROGRESS", step * 100 / steps));
    }
    if (going)
        publish(makeEvent("EVENT_FLASH_COMPLETE"));
    enclosure_.endFlash();
}
