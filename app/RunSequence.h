// The phases of one run, in order; the first non-zero status ends it.
#pragma once

class cvUpgrade;

// Status of the run: STATUS_UPDATE_FINISHED after a complete update, else the failing phase's.
int runSequence(cvUpgrade& app, int argc, char** argv);
