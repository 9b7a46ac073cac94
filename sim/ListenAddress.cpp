/*
 * Resolves an address and accepts it only when each result is a loopback one; an empty text or a
 * failed lookup counts as not loopback.
 */
#include "sim/ListenAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

namespace {

bool isLoopback(const sockaddr* address)
{
    // The address is stored in network order, so it is converted before its top byte is compared.
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family != AF_INET6)
        return false;
    const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    // In a mapped address the IPv4 part fills bytes 12 to 15, so byte 12 is its first number.
    return IN6_IS_ADDR_LOOPBACK(&ip) || (IN6_IS_ADDR_V4MAPPED(&ip) && ip.s6_addr[12] == 127);
}

} // namespace

bool isLoopbackAddress(const std::string& address)
{
    // The zeroed hints leave the family open, so a name's IPv4 and IPv6 addresses are both
    // checked.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (address.empty() || getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0)
        return false;
    bool loopback = true;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next)
        loopback = loopback && isLoopback(a->ai_addr);
    freeaddrinfo(found);
    return loopback;
}
