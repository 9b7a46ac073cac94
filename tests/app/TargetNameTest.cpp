/*
 * Checks which strings isValidTarget accepts: IP addresses, also with a zone, and host names up to
 * 255 characters.
 */
#include <gtest/gtest.h>

#include "app/TargetName.h"

namespace {

TEST(TargetName, AcceptsAddressesAndHostNamesOnly)
{
    // The row with the embedded NUL gives its length, 3, because a string made from the plain
    // literal would end at the NUL and be just "a".
    const struct {
        std::string target;
        bool valid;
    } cases[] = {
        {"10.0.0.5", true},
        {"::1", true},
        {"fe80::1%eth0", true},
        {"cv-a.example.com", true},
        {"CV1", true},
        {"...x", true},
        {"", false},
        {".", false},
        {"..", false},
        {"...", false},
        {"../x", false},
        {"a/b", false},
        {"/", false},
        {"a b", false},
        {"a\tb", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {"host_name", false},
        {"[::1]", false},
        {"\x7f", false},
        {"\xc3\xa9", false},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidTarget(c.target), c.valid) << c.target;
}

} // namespace
