/*
 * Checks the reading of a version code from an image file and its conversion to text. Each case
 * starts from the default ImageShape, changes the fields that matter, and has the resulting bytes
 * put in a temporary image whose path goes to the reader. An image without a usable version block
 * is told apart from a broken one by the status.
 */
#include "TestImage.h"

#include "sim/ImageVersion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct VersionCase {
    const char* what;
    ImageShape shape;
    int status;
    int versionCode;
};

TEST(ImageVersion, ReadsTheVersionBlockAfterTheSections)
{
    ImageShape negativePresence;
    negativePresence.presence = 0x80;
    ImageShape smallBlock;
    smallBlock.blockSize = 13;
    ImageShape noKindZero;
    noKindZero.kindOfFirst = 9;
    ImageShape badFormat;
    badFormat.formatByte = 3;
    ImageShape shortHeader;
    shortHeader.keepBytes = 212;
    ImageShape blockCut;
    blockCut.keepBytes = 213 + 75 + 5;
    ImageShape formatTwo;
    formatTwo.formatByte = 2;
    formatTwo.major = 2;
    formatTwo.minor = 0x25;

    // The code holds the major version above the low byte and the minor in it: major 2 and minor
    // 0x25 give 0x225. Status 0 with code 0 means that no version was found, which is not an
    // error; status -1 leaves -1 in the code.
    const VersionCase cases[] = {
        {"version 3.60", ImageShape(), 0, 0x360},
        {"format byte 2, version 2.25", formatTwo, 0, 0x225},
        {"presence byte negative as a signed byte", negativePresence, 0, 0},
        {"version block of 13 bytes", smallBlock, 0, 0},
        {"no descriptor of kind 0", noKindZero, 0, 0},
        {"format byte 3", badFormat, -1, -1},
        {"header cut at 212 bytes", shortHeader, -1, -1},
        {"version block cut short", blockCut, -1, -1},
    };
    for (const VersionCase& c : cases) {
        TempImage image(imageBytes(c.shape));
        // Starting at -1 proves that the reader writes the 0 in the cases that expect it.
        int versionCode = -1;
        EXPECT_EQ(readImageVersionCode(image.path(), versionCode), c.status) << c.what;
        EXPECT_EQ(versionCode, c.versionCode) << c.what;
    }
}

TEST(ImageVersion, MissingFileFails)
{
    int versionCode = -1;
    EXPECT_EQ(readImageVersionCode("/nonexistent/cvemu-image", versionCode), -1);
}

TEST(ImageVersion, TextHasTwoHexDigitsAfterThePoint)
{
    EXPECT_EQ(versionText(0x360), "3.60");
    EXPECT_EQ(versionText(0x305), "3.05");
    // The part above the low byte is printed in decimal, so 0x12 becomes 18, while the low byte
    // keeps its hex digits.
    EXPECT_EQ(versionText(0x1210), "18.10");
}

} // namespace
