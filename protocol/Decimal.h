// Decimal numbers in the controller's texts (error codes, board type, CRC).
#pragma once

#include <cstdint>
#include <string>

// True when the whole text is one decimal integer: optional white space
// around it, an optional sign, at least one digit. Magnitudes beyond the
// int64 range saturate.
bool cvParseDecimal(const std::string& text, int64_t& value);

// The text as an int: 0 when it is not a number, saturated to the int range.
int cvDecimalToInt(const std::string& text);
