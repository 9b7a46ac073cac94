#include <gtest/gtest.h>

#include "protocol/ClientContext.h"
#include "protocol/Endpoint.h"
#include "soapH.h"

namespace {

struct EndpointCase {
    const char* address;
    const char* url;
};

class EndpointUrl : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointUrl, FollowsTheTwoColonRule)
{
    EXPECT_EQ(cvEndpointUrl(GetParam().address), GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(Addresses, EndpointUrl,
                         ::testing::Values(EndpointCase{"192.168.1.20", "https://192.168.1.20/qzcv"},
                                           EndpointCase{"cv-rack4.example.net", "https://cv-rack4.example.net/qzcv"},
                                           EndpointCase{"fe80::1", "https://[fe80::1]/qzcv"},
                                           EndpointCase{"::1", "https://[::1]/qzcv"},
                                           EndpointCase{"2001:db8::10:20", "https://[2001:db8::10:20]/qzcv"},
                                           // A zone stays as given, its '%' bare: the runtime hands the
                                           // bracketed text to the resolver as it is, and the resolver
                                           // would read an RFC 6874 "%25eth0" as interface "25eth0".
                                           EndpointCase{"fe80::1%eth0", "https://[fe80::1%eth0]/qzcv"},
                                           EndpointCase{"fe80::1%2", "https://[fe80::1%2]/qzcv"},
                                           // One colon: a host followed by a port of its own stays as given.
                                           EndpointCase{"cvhost:8443", "https://cvhost:8443/qzcv"},
                                           // Already bracketed: not recognised, bracketed again.
                                           EndpointCase{"[fe80::1]", "https://[[fe80::1]]/qzcv"},
                                           EndpointCase{"", "https:///qzcv"}));

// What the runtime takes from the URL to connect: the address as given, zone
// included, on port 443.
TEST(EndpointAddress, RuntimeConnectsToTheAddressAsGiven)
{
    struct soap* soap = cvNewClientContext(10);
    for (const std::string address : {"192.168.1.20", "cv-rack4.example.net", "2001:db8::10:20", "fe80::1%eth0"}) {
        soap_set_endpoint(soap, cvEndpointUrl(address).c_str());
        EXPECT_EQ(std::string(soap->host), address);
        EXPECT_EQ(soap->port, 443) << address;
        EXPECT_EQ(std::string(soap->path), "/qzcv") << address;
    }
    cvFreeContext(soap);
}

} // namespace
