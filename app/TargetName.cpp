#include "app/TargetName.h"

#include <climits>

bool isValidTarget(const std::string& target)
{
    // Longer names could not be a directory name, nor a host name.
    if (target.empty() || target.size() > NAME_MAX)
        return false;
    bool onlyDots = true;
    for (const char c : target) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '.' && c != '-' && c != ':' && c != '%')
            return false;
        if (c != '.')
            onlyDots = false;
    }
    // "." and ".." would name the log directory itself or its parent.
    return !onlyDots;
}
