// Planning intermediate firmware steps and finding their images.
#include <gtest/gtest.h>
#include <unistd.h>
#include <fstream>
#include <string>

#include "app/Application.h"
#include "support/TestSupport.h"
#include "update/IntermediateSteps.h"

namespace {

// Rows start with present unset, and the end row is added here, so a test lists only real
// versions. A test that needs an image to count as found sets present itself or passes the table
// through locateArchives.
IntermediateTable table(std::initializer_list<std::pair<int, const char*>> rows)
{
    IntermediateTable result;
    for (const auto& row : rows) {
        result.push_back({row.first, row.second, false});
    }
    result.push_back({INTERMEDIATE_END, "", false});
    return result;
}

class ArchivesTest : public ScratchDirectory {
protected:
    void addArchive(const std::string& name)
    {
        // The directory has to exist first, because an ofstream creates a file but not its parent,
        // and a failed open would go unnoticed here. Calling this again for a second file is fine,
        // since create_directories accepts an existing directory.
        std::filesystem::create_directories(dir_ + "/archives");
        std::ofstream(dir_ + "/archives/" + name) << "image";
    }
};

TEST(IntermediateSteps, BuiltInTableHoldsOnlyItsEndRow)
{
    ASSERT_EQ(INTERMEDIATE_VERSIONS.size(), 1U);
    EXPECT_EQ(INTERMEDIATE_VERSIONS[0].version, INTERMEDIATE_END);
    EXPECT_EQ(INTERMEDIATE_VERSIONS[0].fileName, "");

    UpgradePath path;
    EXPECT_FALSE(locateArchives(path, "/nonexistent-directory"));
    EXPECT_EQ(path.archivesDirectory, "");
    EXPECT_FALSE(planIntermediateSteps(path, 0x230, 0x360));
    EXPECT_EQ(path.stepCount, 0);
    EXPECT_EQ(path.missingCount, 0);
}

// Both ends of the range are exclusive. From 0x260 to 0x320 the planner takes 0x300 and 0x310 and
// leaves 0x340. Its return value says whether at least one step was chosen.
TEST(IntermediateSteps, ChoosesRowsStrictlyBetweenInstalledAndTarget)
{
    const IntermediateTable rows = table({{0x300, "img_3.00"}, {0x310, "img_3.10"}, {0x340, "img_3.40"}});
    const struct {
        int installed, target;
        // Expected versions in table order. An empty list also means that the planner has to
        // return false.
        std::vector<int> chosen;
    } cases[] = {
        {0x260, 0x320, {0x300, 0x310}},
        {0x300, 0x320, {0x310}}, // installed equal to a row
        {0x260, 0x310, {0x300}}, // target equal to a row
        {0x260, 0x400, {0x300, 0x310, 0x340}},
        {0x320, 0x320, {}}, // same version
        {0x400, 0x260, {}}, // downgrade
        {0x301, 0x30f, {}}, // nothing in between
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.installed << " -> " << c.target);
        UpgradePath path;
        // A stale count is planted so that the last check shows the planner setting missingCount
        // afresh, down to 0 when no row is chosen, instead of adding to it.
        path.missingCount = 9;
        EXPECT_EQ(planIntermediateSteps(path, c.installed, c.target, rows), !c.chosen.empty());
        // Stops the test on a wrong count, before the loop compares steps that were not filled.
        ASSERT_EQ(path.stepCount, static_cast<int>(c.chosen.size()));
        for (size_t i = 0; i < c.chosen.size(); ++i) {
            EXPECT_EQ(path.steps[i].version, c.chosen[i]);
        }
        EXPECT_EQ(path.missingCount, static_cast<int>(c.chosen.size())); // no row is present
    }
}

// All eight rows lie between 0x300 and 0x400, so only the limit of six ends the plan: 0x301 to
// 0x306 are taken, and "g" and "h" are dropped.
TEST(IntermediateSteps, StopsAfterSixStepsAndCountsMissingImages)
{
    IntermediateTable rows = table({{0x301, "a"},
                                    {0x302, "b"},
                                    {0x303, "c"},
                                    {0x304, "d"},
                                    {0x305, "e"},
                                    {0x306, "f"},
                                    {0x307, "g"},
                                    {0x308, "h"}});
    rows[1].present = true;
    rows[4].present = true;
    UpgradePath path;
    EXPECT_TRUE(planIntermediateSteps(path, 0x300, 0x400, rows));
    EXPECT_EQ(path.stepCount, MAX_INTERMEDIATE_STEPS);
    EXPECT_EQ(path.steps[5].version, 0x306);
    EXPECT_EQ(path.steps[5].fileName, "f");
    EXPECT_TRUE(path.steps[1].present);
    EXPECT_FALSE(path.steps[0].present);
    // Six chosen steps less the two present ones, "b" and "e". The dropped rows have no image
    // either but are not counted, otherwise this would be 6.
    EXPECT_EQ(path.missingCount, 4);
}

TEST(IntermediateSteps, ComparesVersionsUnsigned)
{
    // A negative code reads as a huge unsigned one, so it is never below the target.
    const IntermediateTable rows = table({{0x300, "a"}});
    UpgradePath path;
    // As unsigned, -1 is the largest value, so 0x300 is not above the installed version. A signed
    // comparison would choose the row.
    EXPECT_FALSE(planIntermediateSteps(path, -1, 0x400, rows));
    // Here the largest value is the target, so 0x300 lies below it and is chosen. A signed
    // comparison would find no room between 0x200 and -1.
    EXPECT_TRUE(planIntermediateSteps(path, 0x200, -1, rows));
    EXPECT_EQ(path.stepCount, 1);
}

TEST(IntermediateSteps, ArchivesPathBesideTheFirmware)
{
    EXPECT_EQ(archivesPath("/srv/fw"), "/srv/fw/archives");
    EXPECT_EQ(archivesPath("/srv/fw/"), "/srv/fw/archives");
    EXPECT_EQ(archivesPath("/"), "//archives");
    EXPECT_EQ(archivesPath(""), "/archives");
}

TEST(IntermediateSteps, FirmwareDirectoryFromThePath)
{
    char buffer[4096];
    // A bare file name has no directory part, so its expected directory is the current one, which
    // depends on where the test is started. The buffer must be filled before the cases below copy
    // it into a string.
    ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
    const struct {
        const char* file;
        std::string directory;
    } cases[] = {
        {"/srv/fw/image.bin", "/srv/fw"},
        {"/image.bin", ""},
        {"fw/image.bin", "fw"},
        {"image.bin", buffer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A new object for each case, so that no directory found for the previous file carries
        // over.
        cvUpgrade app;
        app.settings.firmwareFile = c.file;
        app.findFirmwareDirectory();
        EXPECT_EQ(app.context().firmwareDirectory, c.directory);
        // For "/image.bin" the directory is the empty text before the slash. archivesPath puts the
        // slash back, so the result is "/archives" under the root.
        EXPECT_EQ(archivesPath(app.context().firmwareDirectory),
                  c.directory.empty() ? std::string("/archives") : c.directory + "/archives");
    }
}

TEST_F(ArchivesTest, MarksRowsWhoseImageIsFoundIgnoringCase)
{
    // The row's name has neither this upper case nor the extension: "image_3.10" still has to
    // match "IMAGE_3.10.BIN".
    addArchive("IMAGE_3.10.BIN");
    addArchive("unrelated.txt");
    IntermediateTable rows = table({{0x300, "image_3.00"}, {0x310, "image_3.10"}});
    UpgradePath path;
    // One match among the rows is enough for true and for setting the archives directory. The
    // present flags are written into the table itself, which is how the later planning calls learn
    // which images exist.
    EXPECT_TRUE(locateArchives(path, dir_, rows));
    EXPECT_EQ(path.archivesDirectory, dir_ + "/archives");
    EXPECT_FALSE(rows[0].present);
    EXPECT_TRUE(rows[1].present);

    // Planned across both rows, the first image is missing.
    EXPECT_TRUE(planIntermediateSteps(path, 0x260, 0x320, rows));
    EXPECT_EQ(path.stepCount, 2);
    EXPECT_EQ(path.missingCount, 1);
    EXPECT_EQ(path.steps[1].fileName, "image_3.10");

    // A later, shorter plan leaves no step of the earlier one behind.
    EXPECT_TRUE(planIntermediateSteps(path, 0x300, 0x320, rows));
    EXPECT_EQ(path.stepCount, 1);
    EXPECT_EQ(path.missingCount, 0);
    EXPECT_EQ(path.steps[0].fileName, "image_3.10");
    // The first plan had put 0x310 in this slot. With 0x300 installed it moves to slot 0, and the
    // slot behind it must be back at version 0 with no name.
    EXPECT_EQ(path.steps[1].version, 0);
    EXPECT_EQ(path.steps[1].fileName, "");
}

TEST_F(ArchivesTest, NoImageFoundLeavesThePathAlone)
{
    // The archives directory exists and holds a file, so it is the lack of a matching name that
    // keeps the path empty.
    addArchive("other.bin");
    IntermediateTable rows = table({{0x300, "image_3.00"}});
    UpgradePath path;
    EXPECT_FALSE(locateArchives(path, dir_, rows));
    EXPECT_EQ(path.archivesDirectory, "");
    EXPECT_FALSE(rows[0].present);

    // A directory without archives marks nothing either.
    EXPECT_FALSE(locateArchives(path, dir_ + "/missing", rows));
}

} // namespace
