// What the update procedure works with: the run settings it reads, the
// command client, the clock, the reporter, and the records it fills.
// cvUpgrade owns one; a test can build one of its own around a recording
// reporter and a fast clock.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "base/Settings.h"
#include "commands/CommandClient.h"
#include "update/Clock.h"
#include "update/Discovery.h"
#include "update/Progress.h"
#include "update/Reporter.h"
#include "update/VersionPolicy.h"

struct cvUpdateContext {
    cvUpdateContext(const cvSettings& runSettings, cvReporter& output) : settings(runSettings), reporter(&output) {}
    cvUpdateContext(const cvUpdateContext&) = delete;
    cvUpdateContext& operator=(const cvUpdateContext&) = delete;

    cvReporter& out() const { return *reporter; }

    const cvSettings& settings;
    // Where the procedure's output goes.
    cvReporter* reporter;
    // Every wait of the procedure.
    cvClock* clock = &systemClock();
    std::unique_ptr<cvCommandClient> client;
    EnclosureRecord enclosure;
    std::unique_ptr<UpgradePath> upgradePath;
    EventStatistics statistics;
    std::string firmwareDirectory;
    bool enhancedFlash = false;
    int targetVersionCode = 0;
    // The enclosure record holds the controllers as found again after the last flash.
    bool rediscovered = false;
    // Read by the signal handlers.
    std::atomic<bool> flashInProgress{false};
    // The controllers an image was flashed into whose versions are not read back yet (0, 1 or 2):
    // from the end of the Active's flash to the end of its check. Read by the signal handlers.
    std::atomic<int> flashedUnverified{0};
};
