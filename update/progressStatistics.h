// Counting of flash events, apart from the clock so that it can be checked.
#pragma once

#include <ctime>

#include "update/EventStatistics.h"

// Counts one event of a batch of batchSize events that arrived at now.
void countEvent(EventStatistics& stats, int batchSize, std::time_t now);
// Whole seconds between counted events; 0 while none is counted.
int averageEventInterval(const EventStatistics& stats);
