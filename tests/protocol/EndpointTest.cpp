#include <gtest/gtest.h>

#include "protocol/Endpoint.h"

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
                                           // One colon: a host followed by a port of its own stays as given.
                                           EndpointCase{"cvhost:8443", "https://cvhost:8443/qzcv"},
                                           // Already bracketed: not recognised, bracketed again.
                                           EndpointCase{"[fe80::1]", "https://[[fe80::1]]/qzcv"},
                                           EndpointCase{"", "https:///qzcv"}));

} // namespace
