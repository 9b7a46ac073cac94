// Firmware version texts and their codes.
#include <gtest/gtest.h>

#include "update/VersionCode.h"

namespace {

TEST(VersionCode, ParsesVersionTexts)
{
    const struct {
        const char* text;
        int code;
    } cases[] = {
        {"2.25", 0x225},
        {"2.30", 0x230},
        {"3.10", 0x310},
        {"3.60", 0x360},
        {"1.10", 0x110},
        {"10.05", 0xa05},
        {"2.2f", 0x22f},
        {"03.6", 0x306},
        {"3.60b", 0x360}, // trailing text after the minor digits is
                          // ignored
        {"3.123", 0x312}, // the minor is at most two hexadecimal digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int code = -7;
        EXPECT_EQ(parseVersionCode(c.text, code), 0);
        EXPECT_EQ(code, c.code);
    }
}

TEST(VersionCode, LeavesTheCodeUnchangedForNonVersions)
{
    // Texts under four characters are refused even when they would scan.
    for (const char* text :
         {"", "2.5", "3", "abcd", "3,60", ".60x", "v3.60", "3.xy", "99999999999999999999.10", "9999999999.10"}) {
        SCOPED_TRACE(text);
        int code = 0x1234;
        EXPECT_EQ(parseVersionCode(text, code), -1);
        EXPECT_EQ(code, 0x1234);
    }
}

TEST(VersionCode, FormatsCodesWithTwoHexDigits)
{
    EXPECT_EQ(formatVersionCode(0x360), "3.60");
    EXPECT_EQ(formatVersionCode(0x22f), "2.2f");
    EXPECT_EQ(formatVersionCode(0x305), "3.05");
    EXPECT_EQ(formatVersionCode(0), "0.00");
    for (const char* text : {"2.25", "3.10", "12.ab"}) {
        int code = 0;
        ASSERT_EQ(parseVersionCode(text, code), 0);
        EXPECT_EQ(formatVersionCode(code), text);
    }
}

} // namespace
