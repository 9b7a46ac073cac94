// Plain sleeps for the polling loops of the command layer and its users.
#pragma once

// One sleep of ms / 1000 seconds and (ms mod 1000) milliseconds; a sleep cut
// short by a signal is not resumed, so a signal ends a wait loop early.
void sleepMilliseconds(int ms);
