// The status that a command-layer or controller error code turns into.
#include <gtest/gtest.h>

#include "update/commandResult.h"

namespace {

// Codes 0, 31, 148, 1003 and 1006 must become 0, a larger group including 9999 folds into 4166,
// 1013 gives 4101, and the remaining rows come back unchanged.
TEST(CommandResult, MapsErrorCodesToStatuses)
{
    // Neighbours such as 30 and 32 around 31, or 9998 and 10000 around 9999, catch a mapping that
    // matches a range instead of single codes.
    const struct {
        int code;
        int status;
    } cases[] = {
        {0, 0},       {31, 0},      {148, 0},     {1003, 0},    {1006, 0},    {1000, 4166},   {1001, 4166},
        {1002, 4166}, {1004, 4166}, {1005, 4166}, {1007, 4166}, {1008, 4166}, {1009, 4166},   {1010, 4166},
        {1011, 4166}, {1012, 4166}, {1014, 4166}, {1017, 4166}, {9999, 4166}, {1013, 4101},   {1, 1},
        {5, 5},       {30, 30},     {32, 32},     {147, 147},   {149, 149},   {150, 150},     {999, 999},
        {1015, 1015}, {1016, 1016}, {1018, 1018}, {4166, 4166}, {9998, 9998}, {10000, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(mapCommandError(c.code), c.status);
    }
}

} // namespace
