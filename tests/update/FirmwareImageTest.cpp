// Reading the version out of firmware image files built byte by byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/ExpectedTexts.h"
#include "support/TestSupport.h"
#include "update/FirmwareImage.h"

namespace {

// Layout knobs of one generated image; the defaults give a valid image of 3.60.
struct ImageSpec {
    int formatByte = 1;
    // The size of the version block is taken from the first descriptor of kind 0. With no such
    // descriptor, as in {5, 1, 2, 3}, the image is still valid but gives code 0.
    std::array<int, 4> kinds{0, 1, 2, 3};
    // The sizes of the sections between header and version block. The defaults add up to 120, so
    // the block starts at byte 213 + 120 = 333.
    std::array<uint32_t, 4> lengths{64, 32, 16, 8};
    std::array<uint32_t, 4> blockSizes{14, 99, 99, 99}; // only read from a kind-0 descriptor
    // Byte 0 of the version block. With 0 or 0x80 the image counts as having no version; with 1 or
    // 0x7f the numbers are read.
    int presence = 1;
    uint32_t major = 3;
    uint32_t minor = 0x60;
    // The bytes really put in the file, independent of the size declared in blockSizes, so a case
    // can make the two disagree. Below 14 the block holds nothing but zeros.
    size_t blockBytesWritten = 14;
    long truncateTo = -1;
    bool writeSectionData = true; // false: the block follows the header whatever the lengths say
};

void putBigEndian(std::vector<unsigned char>& out, uint32_t value)
{
    // The shift is signed because the loop ends when it reaches -8; an unsigned one would wrap and
    // go on. The value 0x360 comes out as 00 00 03 60.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(value >> shift));
    }
}

// Lays out 1 + 4 * 21 = 85 bytes of header padded to 213, then the sections, then the version
// block. A spec that contradicts itself is written as it stands, which is how the damaged images
// are made.
std::vector<unsigned char> buildImage(const ImageSpec& spec)
{
    std::vector<unsigned char> bytes{static_cast<unsigned char>(spec.formatByte)};
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<unsigned char>(spec.kinds[i]));
        putBigEndian(bytes, spec.lengths[i]);
        // No case varies these fields. Their value is far larger than the files built here, so a
        // reader that took one for a length would run past the end.
        putBigEndian(bytes, 0xdeadbeef);
        putBigEndian(bytes, 0xdeadbeef);
        putBigEndian(bytes, spec.blockSizes[i]);
        putBigEndian(bytes, 0xdeadbeef);
    }
    bytes.resize(213, 0xee);
    for (int i = 0; spec.writeSectionData && i < 4; ++i) {
        bytes.insert(bytes.end(), spec.lengths[i], static_cast<unsigned char>(0x11 * (i + 1)));
    }
    std::vector<unsigned char> block(spec.blockBytesWritten, 0);
    if (block.size() >= 14) {
        block[0] = static_cast<unsigned char>(spec.presence);
        std::vector<unsigned char> numbers;
        putBigEndian(numbers, spec.major);
        putBigEndian(numbers, spec.minor);
        // The major fills bytes 2 to 5 and the minor bytes 6 to 9; byte 1 and the bytes from 10 on
        // stay zero.
        std::copy(numbers.begin(), numbers.end(), block.begin() + 2);
    }
    bytes.insert(bytes.end(), block.begin(), block.end());
    if (spec.truncateTo >= 0) {
        bytes.resize(static_cast<size_t>(spec.truncateTo));
    }
    return bytes;
}

class FirmwareImageTest : public ScratchDirectory {
protected:
    std::string write(const ImageSpec& spec)
    {
        const std::string path = dir_ + "/image.bin";
        const std::vector<unsigned char> bytes = buildImage(spec);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned. A second call overwrites the same file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

const std::string NOT_VALID = expected::IMAGE_UNOFFICIAL_MESSAGE;

struct AcceptedCase {
    const char* name;
    ImageSpec spec;
    int expectedCode;
};

// Applies one change to a default spec. The plain function pointer accepts a lambda without
// captures.
ImageSpec with(void (*change)(ImageSpec&))
{
    ImageSpec spec;
    change(spec);
    return spec;
}

TEST_F(FirmwareImageTest, ReadsTheVersionOrNoneFromValidImages)
{
    const AcceptedCase cases[] = {
        {"version 3.60", ImageSpec{}, 0x360},
        {"format byte 2", with([](ImageSpec& s) { s.formatByte = 2; }), 0x360},
        {"no kind-0 descriptor", with([](ImageSpec& s) {
             s.kinds = {5, 1, 2, 3};
         }),
         0},
        {"block size 13", with([](ImageSpec& s) { s.blockSizes[0] = 13; }), 0},
        {"block size 0", with([](ImageSpec& s) { s.blockSizes[0] = 0; }), 0},
        {"presence byte 0x80", with([](ImageSpec& s) { s.presence = 0x80; }), 0},
        {"presence byte 0", with([](ImageSpec& s) { s.presence = 0; }), 0},
        {"presence byte 0x7f", with([](ImageSpec& s) { s.presence = 0x7f; }), 0x360},
        {"first of two kind-0 descriptors", with([](ImageSpec& s) {
             // The two kind-0 descriptors disagree: 14 fits what follows the sections, 400 would
             // pass the end of the file. Success shows that the first one was used.
             s.kinds = {1, 0, 0, 3};
             s.blockSizes = {99, 14, 400, 99};
         }),
         0x360},
        {"large block, only its head read", with([](ImageSpec& s) {
             s.blockSizes[0] = 5000;
             s.blockBytesWritten = 5000;
             s.major = 2;
             s.minor = 0x25;
         }),
         0x225},
        {"empty sections", with([](ImageSpec& s) {
             s.lengths = {0, 0, 0, 0};
         }),
         0x360},
        {"largest major and minor that fit the code", with([](ImageSpec& s) {
             // 0x7FFFFF shifted left by eight bits, with 0xFF below it, is 0x7FFFFFFF, the largest
             // 32-bit signed value.
             s.major = 0x7FFFFF;
             s.minor = 0xFF;
         }),
         0x7FFFFFFF},
        {"numbers of a block without a version are not checked", with([](ImageSpec& s) {
             s.presence = 0;
             s.major = 0xFFFFFFFFU;
             s.minor = 0x160;
         }),
         0},
    };
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradePath path;
        // Old values are planted so the checks below prove that a success replaces the code, even
        // by 0, and clears message and status.
        path.imageVersionCode = 0x999;
        path.message = "stale";
        path.status = 77;
        ASSERT_EQ(readFirmwareImage(path, write(c.spec)), 0);
        EXPECT_EQ(path.imageVersionCode, c.expectedCode);
        EXPECT_EQ(path.message, "");
        EXPECT_EQ(path.status, 0);
    }
}

struct RefusedCase {
    const char* name;
    ImageSpec spec;
    bool readFailure; // else the validation message
};

TEST_F(FirmwareImageTest, RefusesDamagedImagesWithTheirMessage)
{
    const RefusedCase cases[] = {
        {"212 bytes", with([](ImageSpec& s) { s.truncateTo = 212; }), true},
        {"empty file", with([](ImageSpec& s) { s.truncateTo = 0; }), true},
        {"format byte 0", with([](ImageSpec& s) { s.formatByte = 0; }), false},
        {"format byte 3", with([](ImageSpec& s) { s.formatByte = 3; }), false},
        {"block ends one byte beyond the file", with([](ImageSpec& s) { s.blockSizes[0] = 15; }), true},
        {"block of 4 GiB declared", with([](ImageSpec& s) { s.blockSizes[0] = 0xffffffffU; }), true},
        {"section lengths beyond the file", with([](ImageSpec& s) {
             // The lengths add up to 4112, while the file is cut to 347 bytes, the size of a
             // default image.
             s.lengths = {64, 32, 16, 4000};
             s.truncateTo = 213 + 120 + 14;
         }),
         true},
        {"section lengths that wrap around 32 bits", with([](ImageSpec& s) {
             // These lengths add up to 2^32, which is 0 in 32 bits. A reader summing that way
             // would look at byte 213, find the valid block written there and accept the image as
             // 3.60.
             s.lengths = {0x80000000U, 0x80000000U, 0, 0};
             s.writeSectionData = false;
         }),
         true},
        {"version block cut short", with([](ImageSpec& s) { s.blockBytesWritten = 10; }), true},
        // Each of these once wrapped into the code of 3.60.
        {"major beyond the code", with([](ImageSpec& s) { s.major = 0x01000003; }), false},
        {"minor above 0xFF", with([](ImageSpec& s) {
             // 0x200 combined with 0x160 gives 0x360, so the minor needs a limit of its own.
             s.major = 2;
             s.minor = 0x160;
         }),
         false},
        {"major one past the largest that fits", with([](ImageSpec& s) { s.major = 0x800000; }), false},
        {"minor of 0x100", with([](ImageSpec& s) { s.minor = 0x100; }), false},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradePath path;
        path.imageVersionCode = 0x999;
        const std::string file = write(c.spec);
        ASSERT_EQ(readFirmwareImage(path, file), -1);
        // An unreadable image has its path appended to the message; one whose contents are refused
        // gets the fixed text alone.
        EXPECT_EQ(path.message, c.readFailure ? expected::IMAGE_UNREADABLE_MESSAGE + file : NOT_VALID);
        EXPECT_EQ(path.status, 4166);
        EXPECT_EQ(path.imageVersionCode, 0x999);
    }
}

TEST_F(FirmwareImageTest, MissingFileGivesItsPathWithStatus1010)
{
    UpgradePath path;
    const std::string missing = dir_ + "/no-such-image.bin";
    EXPECT_EQ(readFirmwareImage(path, missing), -1);
    EXPECT_EQ(path.message, missing);
    EXPECT_EQ(path.status, 1010);
}

// A FIFO without a writer once blocked the open for ever: this test finishing is the proof it no longer does.
TEST_F(FirmwareImageTest, RefusesWhatIsNotARegularFileAtOnce)
{
    const std::string fifo = dir_ + "/image.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/zero would supply bytes without end, so the type of the file has to decide before its
    // contents are read.
    for (const std::string& file : {dir_, fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
        SCOPED_TRACE(file);
        UpgradePath path;
        path.imageVersionCode = 0x999;
        EXPECT_EQ(readFirmwareImage(path, file), -1);
        EXPECT_EQ(path.message, expected::IMAGE_UNREADABLE_MESSAGE + file);
        EXPECT_EQ(path.status, 4166);
        EXPECT_EQ(path.imageVersionCode, 0x999);
    }
}

TEST_F(FirmwareImageTest, SymbolicLinkToAnImageIsRead)
{
    // What must be a regular file is the target of the link, not the link itself.
    const std::string link = dir_ + "/link.bin";
    ASSERT_EQ(::symlink(write(ImageSpec{}).c_str(), link.c_str()), 0);
    UpgradePath path;
    ASSERT_EQ(readFirmwareImage(path, link), 0);
    EXPECT_EQ(path.imageVersionCode, 0x360);
}

TEST_F(FirmwareImageTest, AgreesWithTheImageWriterScript)
{
    const std::string file = dir_ + "/scripted.bin";
    // The single quotes keep a path with blanks together as one shell argument. The digits of 2.30
    // are taken as hexadecimal, which gives 0x230.
    const std::string command = std::string("python3 ") + CV_SOURCE_DIR + "/tests/support/make_image.py '" + file +
                                "' --version 2.30 --payload 100";
    ASSERT_EQ(std::system(command.c_str()), 0);
    UpgradePath path;
    ASSERT_EQ(readFirmwareImage(path, file), 0);
    EXPECT_EQ(path.imageVersionCode, 0x230);
}

} // namespace
