/*
 * Pins how exitStatusFor turns a status code into a process exit value, first by a table of exact
 * pairs such as 4020 to 20, then by statuses picked for their low byte.
 */
#include <gtest/gtest.h>

#include "app/cvStatus.h"

namespace {

TEST(ExitStatus, MapsEveryRangeOfStatusCodes)
{
    const struct {
        int status;
        int expected;
    } cases[] = {
        {0, 0},       {5, 162},     {8, 161},    {150, 160},  {151, 165},  {216, 80},   {292, 80},    {1, 165},
        {299, 165},   {300, 300},   {1013, 101}, {1001, 166}, {1015, 166}, {1016, 166}, {1017, 166},  {1999, 166},
        {1000, 1000}, {9999, 9999}, {4020, 20},  {4021, 21},  {4060, 60},  {4101, 101}, {4120, 120},  {4140, 140},
        {4141, 141},  {4166, 166},  {4167, 167}, {4169, 169}, {4001, 1},   {4999, 999}, {5000, 5000}, {4000, 4000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exitStatusFor(c.status), c.expected) << "status " << c.status;
}

// The parent sees only the low 8 bits; none of these may read as success.
TEST(ExitStatus, NoFailureEndsInAZeroExitValue)
{
    // Taken as they are, or less 4000 for 4256 and 4512, these are multiples of 256, so their low
    // byte is 0; 165 is expected in their place.
    for (const int status : {256, 512, 768, 4256, 4512, 8192, -256, 65536})
        EXPECT_EQ(exitStatusFor(status), 165) << "status " << status;
    for (int status = 1; status <= 10000; ++status)
        EXPECT_NE(exitStatusFor(status) & 0xFF, 0) << "status " << status;
}

} // namespace
