// The application object: run settings, working records and every operation
// of the driver (app/) and the update procedure (update/).
//
// Each section below is owned by the folder that implements it; edit only
// your own section.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "app/cvSettings.h"
#include "commands/cvCommandClient.h"
#include "update/EnclosureRecord.h"
#include "update/EventStatistics.h"
#include "update/UpgradePath.h"

// Asks writeLog for a plain line instead of an error entry.
constexpr int LOG_PLAIN = 0x11111111;

class cvUpgrade {
public:
    cvUpgrade();

    cvSettings settings;
    EventStatistics statistics;
    std::string firmwareDirectory;
    bool enhancedFlash = false;
    int targetVersionCode = 0;
    EnclosureRecord enclosure;
    std::unique_ptr<cvCommandClient> client;
    std::unique_ptr<UpgradePath> upgradePath;
    // Read by the signal handlers.
    std::atomic<bool> flashInProgress{false};

    // ---- driver (app/) ----

    // ---- discovery, report, image, intermediate steps, policy (update/) ----

    // ---- flashing, progress display, update procedure (update/) ----
};
