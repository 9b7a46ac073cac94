// The target becomes a directory name under the log base, so only address
// and host-name characters are accepted.
#pragma once

#include <string>

// A host name, an IPv4 address or an IPv6 address with an optional zone.
bool isValidTarget(const std::string& target);
