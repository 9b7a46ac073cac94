/*
 * Holds the enclosure's changing state behind one mutex, with the controllers in a map keyed by
 * bay. Readers get copies, so nothing they hold refers to guarded data. The mutex is not
 * recursive: a method that holds it must not call another that locks, which is why beginReboot
 * updates the version itself instead of through setVersion. A reboot's start and end also ring a
 * wake-up for threads that poll its descriptor.
 */
#include "sim/Enclosure.h"

namespace {
constexpr int LOGIN_REFUSED = 150;
}

Enclosure::Enclosure(const Scenario& scenario)
    : user_(scenario.user), password_(scenario.password), passwordChanges_(scenario.passwordChanges),
      passwordAfterReboot_(scenario.passwordAfterReboot), rackName_(scenario.rackName),
      answeringBay_(scenario.answeringBay)
{
    // If two entries name the same bay, the later one wins.
    for (const ControllerSpec& c : scenario.controllers)
        controllers_[c.bay] = c;
}

int Enclosure::checkLogin(const std::string& user, const std::string& password) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return user == user_ && password == password_ ? 0 : LOGIN_REFUSED;
}

std::string Enclosure::rackName() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rackName_;
}

bool Enclosure::controller(int bay, ControllerSpec& out) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = controllers_.find(bay);
    if (it == controllers_.end())
        return false;
    out = it->second;
    return true;
}

int Enclosure::roleOf(int bay) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = controllers_.find(bay);
    return it == controllers_.end() ? ROLE_ABSENT : it->second.role;
}

int Enclosure::standbyBay() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The map is ordered by bay, so the lowest matching bay is returned.
    for (const auto& entry : controllers_) {
        if (entry.first != answeringBay_ && entry.second.role == ROLE_STANDBY)
            return entry.first;
    }
    return 0;
}

void Enclosure::setRole(int bay, int role, int operationalStatus)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = controllers_.find(bay);
    // An empty bay stays empty: looking it up with operator[] would create a controller there.
    if (it != controllers_.end()) {
        it->second.role = role;
        it->second.operationalStatus = operationalStatus;
    }
}

void Enclosure::setVersion(int bay, const std::string& fwVersion)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = controllers_.find(bay);
    if (it != controllers_.end() && !fwVersion.empty())
        it->second.fwVersion = fwVersion;
}

void Enclosure::removeController(int bay)
{
    std::lock_guard<std::mutex> lock(mutex_);
    controllers_.erase(bay);
}

bool Enclosure::tryBeginFlash()
{
    // Test and set happen under one lock, so of two simultaneous callers just one gets true. That
    // caller's claim lasts until endFlash.
    std::lock_guard<std::mutex> lock(mutex_);
    if (flashing_)
        return false;
    flashing_ = true;
    return true;
}

void Enclosure::endFlash()
{
    std::lock_guard<std::mutex> lock(mutex_);
    flashing_ = false;
}

bool Enclosure::flashRunning() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return flashing_;
}

void Enclosure::beginReboot(const std::string& fwVersion)
{
    std::lock_guard<std::mutex> lock(mutex_);
    down_ = true;
    // Counted at the start, so comparing two counts reveals even a reboot that began and ended
    // between the two reads.
    ++reboots_;
    auto it = controllers_.find(answeringBay_);
    if (it != controllers_.end() && !fwVersion.empty())
        it->second.fwVersion = fwVersion;
    // The new password counts from the moment the controller goes down, not from endReboot.
    if (passwordChanges_)
        password_ = passwordAfterReboot_;
    // Rung after the changes and under the lock, so a thread it wakes finds them when it asks.
    powerChanged_.ring();
}

void Enclosure::endReboot()
{
    std::lock_guard<std::mutex> lock(mutex_);
    down_ = false;
    powerChanged_.ring();
}

bool Enclosure::down() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return down_;
}

uint64_t Enclosure::rebootCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reboots_;
}
