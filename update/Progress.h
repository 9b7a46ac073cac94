// The progress line and the event statistics shown while an image is uploaded and
// flashed.
#pragma once

#include <ctime>
#include <string>

#include "update/Reporter.h"

struct cvUpdateContext;

// Counters behind the debug statistics printed after each flash phase.
struct EventStatistics {
    bool restartPending = true;
    std::time_t lastEventTime = 0;
    int eventCount = 0;
    int elapsedSeconds = 0;
    int maxQueue = 0;
};

// Progress line helpers shared by the upload and the flash supervision.
// Percent per bar position: 100 percent fill the 25 positions.
constexpr int PROGRESS_DIVISOR = 4;

// The bar template with one "#" per divisor units of value, never more than
// its 25 positions.
std::string progressBar(int value, int divisor);

// Counting of flash events, apart from the clock so that it can be checked.
// Counts one event of a batch of batchSize events that arrived at now.
void countEvent(EventStatistics& stats, int batchSize, std::time_t now);
// Whole seconds between counted events; 0 while none is counted.
int averageEventInterval(const EventStatistics& stats);
// Counts one event of a batch at the context's clock time.
void noteEvent(cvUpdateContext& context, int batchSize);
// Restarts the counters at the next event, or clears them now.
void resetStatistics(EventStatistics& statistics, bool restartAtNextEvent);
// The statistics of the phase, shown only with "-debug".
void printStatistics(const EventStatistics& statistics, cvReporter& out);
