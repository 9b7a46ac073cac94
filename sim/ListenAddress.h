// Where the emulator may listen: it plays a controller for rehearsals and
// tests on this machine, with a known password, so by default only on a
// loopback address.
#pragma once

#include <string>

// True when `address` (numeric, or a name) resolves to loopback addresses
// only: 127.0.0.0/8, ::1, or 127.0.0.0/8 mapped into IPv6.
bool isLoopbackAddress(const std::string& address);
