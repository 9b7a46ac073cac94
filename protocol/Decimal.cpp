/*
 * Parses decimal text by hand, so that overflow saturates instead of failing. cvParseDecimal
 * gathers the digits as an unsigned magnitude and applies the sign last; cvDecimalToInt narrows
 * its result to int.
 */
#include "protocol/Decimal.h"

#include <cctype>
#include <climits>

namespace {

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool cvParseDecimal(const std::string& text, int64_t& value)
{
    size_t at = 0;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    const size_t firstDigit = at;
    uint64_t magnitude = 0;
    const uint64_t limit = static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0);
    for (; at < text.size() && isDigit(text[at]); ++at) {
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        // Tests before multiplying, so nothing wraps: with limit 9223372036854775807, a magnitude
        // of 922337203685477580 takes a 7 but saturates on an 8.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (at == firstDigit)
        return false;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    if (at != text.size())
        return false;
    // The magnitude of INT64_MIN does not fit in int64_t, so that case is assigned directly
    // instead of negated.
    if (!negative)
        value = static_cast<int64_t>(magnitude);
    else if (magnitude == limit)
        value = INT64_MIN;
    else
        value = -static_cast<int64_t>(magnitude);
    return true;
}

int cvDecimalToInt(const std::string& text)
{
    int64_t value = 0;
    if (!cvParseDecimal(text, value))
        return 0;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}
