// Fills what a scenario leaves out, so that a test names only what it cares
// about, and checks the rules that span several keys.
#pragma once

#include "sim/Scenario.h"

#include <string>

constexpr int DIAGNOSTIC_VALUE_COUNT = 13;

// Adds the default controllers when none are given, completes every
// controller's empty fields from its bay, and checks the answering bay.
void completeScenario(Scenario& scenario, std::string& error);
