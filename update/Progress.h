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

// The positions of the bar template.
constexpr int BAR_POSITIONS = 25;

// The bar template with one "#" per divisor units of value, never more than
// its positions; with fewer positions, as many in proportion.
std::string progressBar(int value, int divisor, int positions = BAR_POSITIONS);

// Columns assumed when the console does not tell its width.
constexpr int DEFAULT_COLUMNS = 80;

// The progress line without its carriage return: the label, the bar, the
// percentage ("%4d%") and the trailer. It never reaches the last of the
// terminal's columns (which wraps on some terminals): a narrower terminal
// gets a shorter bar, then no trailer, then the label and the percentage cut
// to fit.
std::string progressLine(const std::string& label, int value, int divisor, const std::string& trailer, int columns);

// A wait line: what is waited for, the whole seconds left of leftMs (rounded up), then after.
std::string waitText(const std::string& what, long leftMs, const char* after = " s left");

// value right-aligned in width columns, as "%<width>d" prints it.
std::string rightAligned(int value, std::size_t width);

// text cut so that it does not reach the last of the terminal's columns.
std::string fitToColumns(const std::string& text, int columns);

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
