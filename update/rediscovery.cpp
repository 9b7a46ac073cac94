/*
 * Repeats discovery after a reboot until the controllers answer or the attempts run out. Each
 * attempt refills app.enclosure, and the outcome depends on whether an active controller, and a
 * standby if one was expected, was found. Console output is silenced for the whole wait.
 */
#include "update/rediscovery.h"

#include "app/Status.h"
#include "app/Texts.h"
#include "app/Application.h"
#include "commands/Sleep.h"

namespace {
constexpr int MAX_ATTEMPTS = 40;
// Forty attempts have 39 pauses between them, 585 seconds in total, plus the time the discoveries
// themselves take.
constexpr int RETRY_PAUSE_MS = 15000;

// Keeps the console quiet while the controllers do not answer yet; the log
// still receives every entry. The signal handlers use the mode the user chose,
// not this flag.
class QuietConsole {
public:
    explicit QuietConsole(cvSettings& settings) : settings_(settings), silent_(settings.silent)
    {
        settings_.silent = true;
    }
    // Restores the user's setting on every return path of rediscoverControllers.
    ~QuietConsole() { settings_.silent = silent_; }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

private:
    cvSettings& settings_;
    bool silent_;
};
} // namespace

Rediscovery rediscoverControllers(cvUpgrade& app, bool standbyExpected)
{
    QuietConsole quiet(app.settings);
    bool activeWithoutStandby = false;
    for (int attempt = 1; attempt <= MAX_ATTEMPTS; ++attempt) {
        if (attempt > 1)
            sleepMilliseconds(RETRY_PAUSE_MS);
        const int status = app.discoverEnclosure(false);
        // A refused password ends the wait at once, without using up the remaining attempts.
        if (status == CONTROLLER_PASSWORD_REFUSED)
            return Rediscovery::PASSWORD_REFUSED;
        // Discovery can return 0 without finding an active controller, because silent bays are
        // skipped, so activeBay is checked too.
        if (status == 0 && app.enclosure.activeBay != 0) {
            if (!standbyExpected || app.enclosure.standbyPresent)
                return Rediscovery::BACK;
            // Remembered across attempts: one sighting of the active controller alone makes the
            // final outcome STANDBY_MISSING, even if later attempts fail.
            activeWithoutStandby = true;
        }
        if (status == STATUS_UNREACHABLE || status == STATUS_CONTROLLER_UNREACHABLE)
            app.logLine(cvText::RETRYING);
    }
    return activeWithoutStandby ? Rediscovery::STANDBY_MISSING : Rediscovery::ACTIVE_MISSING;
}

const char* rediscoveryFailureText(Rediscovery outcome)
{
    switch (outcome) {
    case Rediscovery::PASSWORD_REFUSED:
        return cvText::PASSWORD_CHANGED;
    case Rediscovery::STANDBY_MISSING:
        return cvText::STANDBY_NOT_RESPONDING;
    case Rediscovery::ACTIVE_MISSING:
    case Rediscovery::BACK:
        break;
    }
    return cvText::ACTIVE_NOT_RESPONDING;
}
