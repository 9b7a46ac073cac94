// The line that announces each image of an update.
#include <gtest/gtest.h>

#include "update/updateStepText.h"

namespace {

TEST(UpdateStepText, NamesTheVersionAndTheStepWhenThereAreSeveral)
{
    struct Case {
        int version;
        int step;
        int total;
        const char* text;
    };
    // The low byte prints as two digits after the dot, so 0x205 reads 2.05 and not 2.5. A total of
    // 0 leaves the step part out; otherwise steps count from 1, so the last of three reads "Step 3
    // of 3".
    for (const Case& c : {Case{0x360, 0, 0, "Updating CV firmware to version 3.60 ..."},
                          Case{0x205, 0, 0, "Updating CV firmware to version 2.05 ..."},
                          Case{0x300, 1, 3, "Updating CV firmware to version 3.00 ... Step 1 of 3"},
                          Case{0x310, 2, 3, "Updating CV firmware to version 3.10 ... Step 2 of 3"},
                          Case{0x320, 3, 3, "Updating CV firmware to version 3.20 ... Step 3 of 3"}}) {
        EXPECT_EQ(updateStepText(c.version, c.step, c.total), c.text);
    }
}

} // namespace
