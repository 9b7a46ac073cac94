#include "update/VersionCode.h"

#include <climits>
#include <cstdio>

int parseVersionCode(const std::string& text, int& code)
{
    if (text.size() < 4) {
        return -1;
    }
    // The widths keep the scan and the product inside long long; a code that
    // does not fit an int is not a version either.
    long long major = 0;
    unsigned int minor = 0;
    if (std::sscanf(text.c_str(), "%15lld.%2x", &major, &minor) != 2) {
        return -1;
    }
    const long long value = major * 256 + minor;
    if (value < INT_MIN || value > INT_MAX) {
        return -1;
    }
    code = static_cast<int>(value);
    return 0;
}

std::string formatVersionCode(int code)
{
    const unsigned int bits = static_cast<unsigned int>(code);
    char text[32];
    std::snprintf(text, sizeof text, "%d.%2.2x", static_cast<int>(bits >> 8), bits & 0xffU);
    return text;
}
