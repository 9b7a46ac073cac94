/*
 * Checks the decimal parser, the int conversion built for the same texts, and the widening of a
 * signed byte. One table drives both decimal functions: each text is parsed to 64 bits, the value
 * is compared just when the text counts as a number, and the same text is then converted to int.
 * Text that is not one whole number gives the int 0.
 */
#include <gtest/gtest.h>

#include <climits>

#include "protocol/Convert.h"
#include "protocol/Decimal.h"

namespace {

struct DecimalCase {
    const char* text;
    bool isNumber;
    int64_t value;
    int asInt;
};

TEST(Decimal, WholeTextMustBeOneNumber)
{
    // Overflow saturates and still counts as a number: twenty nines give INT64_MAX, while
    // 2147483648 fits 64 bits and is clamped to INT_MAX in the int column.
    const DecimalCase cases[] = {
        {"150", true, 150, 150},
        {" -31 ", true, -31, -31},
        {"+7", true, 7, 7},
        {"0009", true, 9, 9},
        {"2147483648", true, 2147483648LL, INT_MAX},
        {"-2147483649", true, -2147483649LL, INT_MIN},
        {"9223372036854775807", true, INT64_MAX, INT_MAX},
        {"99999999999999999999", true, INT64_MAX, INT_MAX},
        {"-9223372036854775808", true, INT64_MIN, INT_MIN},
        {"-99999999999999999999", true, INT64_MIN, INT_MIN},
        {"", false, 0, 0},
        {"   ", false, 0, 0},
        {"-", false, 0, 0},
        {"1 2", false, 0, 0},
        {"12x", false, 0, 0},
        {"x12", false, 0, 0},
        {"1.5", false, 0, 0},
    };
    for (const DecimalCase& c : cases) {
        int64_t value = 0;
        EXPECT_EQ(cvParseDecimal(c.text, value), c.isNumber) << '"' << c.text << '"';
        if (c.isNumber) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
        EXPECT_EQ(cvDecimalToInt(c.text), c.asInt) << '"' << c.text << '"';
    }
}

TEST(WidenByte, KeepsTheSign)
{
    EXPECT_EQ(cvWidenByte(static_cast<char>(-1)), -1);
    EXPECT_EQ(cvWidenByte(static_cast<char>(-128)), -128);
    EXPECT_EQ(cvWidenByte(static_cast<char>(127)), 127);
    EXPECT_EQ(cvWidenByte(static_cast<char>(2)), 2);
}

} // namespace
