// The controller's SOAP endpoint URL.
#pragma once

#include <string>

// "https://" address "/qzcv"; an address with two or more colons is an IPv6
// literal and goes in brackets. The address is used as given: the port is
// always the default HTTPS port and is never named.
std::string cvEndpointUrl(const std::string& address);
