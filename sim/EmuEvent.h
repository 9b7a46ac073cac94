// One event as the emulator queues it for a subscriber.
#pragma once

#include <cstdint>
#include <string>

struct EmuEvent {
    std::string name;         // "eventType" value name, e.g. "EVENT_FLASH_PROGRESS"
    int64_t timeStamp = 0;    // seconds since the epoch
    bool hasNumValue = false; // payload "numValue" when true, "noPayload" otherwise
    int numValue = 0;
};

// An event stamped with the current time.
EmuEvent makeEvent(const std::string& name);
EmuEvent makeProgressEvent(const std::string& name, int percent);
