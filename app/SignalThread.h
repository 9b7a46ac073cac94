// SIGINT and SIGTERM are handled on a thread of their own, so the report of
// an interruption never runs inside stdio or malloc of an interrupted thread.
#pragma once

class cvUpgrade;

// Blocks both signals in the calling thread; threads created later inherit
// the mask. Call before any other thread starts. False on failure.
bool blockTerminationSignals();
// Starts the detached thread that waits for either signal and ends the process
// with the interruption report. False when the thread cannot be started.
bool startSignalThread(cvUpgrade& app);
// The work done for a signal that arrived: report, then exit status 120.
[[noreturn]] void endRunOnSignal(cvUpgrade& app, int signalNumber);
