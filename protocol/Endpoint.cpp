/*
 * Builds the endpoint URL; differing first and last colon positions mark an IPv6 literal.
 */
#include "protocol/Endpoint.h"

std::string cvEndpointUrl(const std::string& address)
{
    const bool ipv6Literal = address.find(':') != address.rfind(':');
    if (ipv6Literal)
        return "https://[" + address + "]/qzcv";
    return "https://" + address + "/qzcv";
}
