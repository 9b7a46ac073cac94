// Everything one emulator run shares between its threads.
#pragma once

#include "sim/Enclosure.h"
#include "sim/EventHub.h"
#include "sim/FaultPlan.h"
#include "sim/FlashSequence.h"
#include "sim/RequestRecorder.h"
#include "sim/Scenario.h"
#include "sim/SessionTable.h"
#include "sim/StopSignal.h"
#include "sim/UploadStore.h"

struct EmulatorState {
    EmulatorState(const Scenario& s, const std::string& recordDir)
        : scenario(s), enclosure(s), faults(s.faults), recorder(recordDir), flash(enclosure, events, sessions, s, stop)
    {
    }

    const Scenario scenario;
    StopSignal stop;
    Enclosure enclosure;
    EventHub events;
    SessionTable sessions;
    UploadStore uploads;
    FaultPlan faults;
    RequestRecorder recorder;
    FlashSequence flash; // last: its thread uses the members above
};
