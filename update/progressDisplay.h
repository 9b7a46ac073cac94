// Progress line helpers shared by the upload and the flash supervision.
#pragma once

#include <string>

// Percent per bar position: 100 percent fill the 25 positions.
constexpr int PROGRESS_DIVISOR = 4;

// The bar template with one "#" per divisor units of value, never more than
// its 25 positions.
std::string progressBar(int value, int divisor);
