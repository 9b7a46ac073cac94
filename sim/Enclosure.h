// The live state of the emulated enclosure: the controllers as they are now,
// the account, and whether the Active controller is rebooting. Shared by the
// connection threads and the flash sequence; every member locks.
#pragma once

#include "sim/Scenario.h"
#include "sim/Wakeup.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

constexpr int ROLE_ABSENT = 0;
constexpr int ROLE_STANDBY = 1;
constexpr int ROLE_TRANSITION = 2;
constexpr int ROLE_ACTIVE = 4;

constexpr int OP_STATUS_OK = 2;
constexpr int OP_STATUS_STARTING = 8;

class Enclosure {
public:
    explicit Enclosure(const Scenario& scenario);

    // 0, or 150 when the user name or password is wrong.
    int checkLogin(const std::string& user, const std::string& password) const;
    int answeringBay() const { return answeringBay_; }
    std::string rackName() const;

    // A copy of the bay's controller; false when the bay is empty.
    bool controller(int bay, ControllerSpec& out) const;
    int roleOf(int bay) const;
    // The bay of the Standby controller (role STANDBY, other than the
    // answering bay); 0 when there is none.
    int standbyBay() const;

    void setRole(int bay, int role, int operationalStatus);
    void setVersion(int bay, const std::string& fwVersion);
    void removeController(int bay);

    // Only one flash at a time, the emulator's own or someone else's.
    bool tryBeginFlash();
    void endFlash();
    bool flashRunning() const;

    // The Active controller goes down: it takes `fwVersion` (unless empty),
    // and the password changes when the scenario says so.
    void beginReboot(const std::string& fwVersion);
    void endReboot();
    bool down() const;
    // Readable after the Active went down or came back, until drained.
    int powerChangeFd() const { return powerChanged_.fd(); }
    void drainPowerChange() const { powerChanged_.drain(); }
    // How many reboots of the Active have begun.
    uint64_t rebootCount() const;

private:
    mutable std::mutex mutex_;
    std::map<int, ControllerSpec> controllers_;
    std::string user_;
    std::string password_;
    bool passwordChanges_;
    std::string passwordAfterReboot_;
    std::string rackName_;
    const int answeringBay_;
    bool flashing_ = false;
    bool down_ = false;
    uint64_t reboots_ = 0;
    Wakeup powerChanged_;
};
