// The version rules for one controller, the marks over both bays and the step notice.
#include <gtest/gtest.h>

#include "update/versionPolicy.h"

namespace {

// Each pair is a version code and whether its image is present. Every absent image raises
// missingCount, so {0x300, true}, {0x310, false} gives stepCount 2 and missingCount 1.
UpgradePath plannedPath(std::initializer_list<std::pair<int, bool>> steps)
{
    UpgradePath path;
    for (const auto& step : steps) {
        // The list must fit the slots that UpgradePath has for steps. The text "img" is a filler
        // that no test here checks.
        path.steps[path.stepCount] = IntermediateStep{step.first, "img", step.second};
        ++path.stepCount;
        path.missingCount += step.second ? 0 : 1;
    }
    return path;
}

TEST(VersionRules, RefusesTargetsBelow230)
{
    // 0x22f lies one below the lowest accepted code, 0x230, so these rows and the check after the
    // loop pin the limit from both sides. The minor number is shown as hex digits, hence "2.2f".
    const struct {
        int target;
        const char* shown;
    } cases[] = {{0x22f, "2.2f"}, {0x100, "1.00"}, {0, "0.00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        UpgradePath path;
        EXPECT_EQ(checkVersionRules(path, 0x225, c.target), -1);
        EXPECT_EQ(path.message, std::string("Firmware version ") + c.shown + " is not supported by this CV.");
        EXPECT_EQ(path.status, 4166);
    }
    // Starts with leftovers of a refusal, to show that an accepted target clears both the message
    // and the status.
    UpgradePath path;
    path.message = "stale";
    path.status = 4166;
    EXPECT_EQ(checkVersionRules(path, 0x225, 0x230), 0);
    EXPECT_EQ(path.message, "");
    EXPECT_EQ(path.status, 0);
}

TEST(VersionRules, RefusesAnUpgradeWhoseIntermediateImageIsMissing)
{
    const char* const refusal = "Firmware upgrade from version 2.60 to version 3.20 is not allowed.";
    // The target is 3.20 in every row. A missing image blocks the installed versions 2.60 and
    // 3.20, but not 3.30: going down from there passes with the same image missing.
    const struct {
        const char* name;
        UpgradePath path;
        int installed;
        int result;
    } cases[] = {
        {"first image missing", plannedPath({{0x300, false}, {0x310, true}}), 0x260, -1},
        {"second image missing", plannedPath({{0x300, true}, {0x310, false}}), 0x260, -1},
        {"all images present", plannedPath({{0x300, true}, {0x310, true}}), 0x260, 0},
        {"no steps", plannedPath({}), 0x260, 0},
        {"same version with a missing image", plannedPath({{0x300, false}}), 0x320, -1},
        {"downgrade is not about steps", plannedPath({{0x300, false}}), 0x330, 0},
    };
    // Copied, not referenced, because the check writes its message and status into the path while
    // the table is const.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkVersionRules(c.path, c.installed, 0x320), c.result);
        if (c.result != 0) {
            // The text names the installed version first. Of the refused rows only the
            // same-version one starts from something other than 2.60, so one alternative text is
            // enough.
            EXPECT_EQ(c.path.message, c.installed == 0x260
                                          ? refusal
                                          : "Firmware upgrade from version 3.20 to version 3.20 is not allowed.");
            EXPECT_EQ(c.path.status, 4166);
        } else {
            EXPECT_EQ(c.path.status, 0);
        }
    }
}

TEST(VersionRules, ComparesUnsigned)
{
    EXPECT_EQ(compareVersions(0x360, 0x250), 1);
    EXPECT_EQ(compareVersions(0x250, 0x360), -1);
    EXPECT_EQ(compareVersions(0x360, 0x360), 0);
    // Taken as unsigned, -1 is the largest value and ranks above 0x360 on either side; a signed
    // comparison would flip both of these results.
    EXPECT_EQ(compareVersions(-1, 0x360), 1);
    EXPECT_EQ(compareVersions(0x360, -1), -1);
}

EnclosureRecord enclosure(int activeBay, int activeCode, int standbyBay, int standbyCode)
{
    EnclosureRecord record;
    record.activeBay = activeBay;
    record.standbyBay = standbyBay;
    record.info[activeBay].fwVersionCode = activeCode;
    // A standby bay of 0 stands for a single controller: standbyCode is ignored and slot 0 stays
    // untouched.
    if (standbyBay != 0) {
        record.info[standbyBay].fwVersionCode = standbyCode;
    }
    return record;
}

TEST(VersionRules, MarksFollowBayOrder)
{
    const int target = 0x300;
    // The expected marks follow a walk from bay 1 to bay 2, whatever the roles: a bay on the
    // target adds MARK_SAME, a newer one adds MARK_NEWER, and an older one drops what was gathered
    // so far. So 0x310 then 0x250 leaves nothing, while 0x250 then 0x310 leaves MARK_NEWER.
    const struct {
        const char* name;
        EnclosureRecord record;
        int marks;
    } cases[] = {
        {"both on the target", enclosure(1, 0x300, 2, 0x300), MARK_SAME},
        {"both newer", enclosure(1, 0x310, 2, 0x320), MARK_NEWER},
        {"both older", enclosure(1, 0x250, 2, 0x260), 0},
        {"bay 1 newer, bay 2 older: the upgrade in bay 2 clears", enclosure(1, 0x310, 2, 0x250), 0},
        {"bay 1 older, bay 2 on the target", enclosure(1, 0x250, 2, 0x300), MARK_SAME},
        {"bay 1 older, bay 2 newer", enclosure(1, 0x250, 2, 0x310), MARK_NEWER},
        {"same and newer", enclosure(2, 0x310, 1, 0x300), MARK_SAME | MARK_NEWER},
        {"single controller in bay 2, same", enclosure(2, 0x300, 0, 0), MARK_SAME},
        {"single controller in bay 1, newer", enclosure(1, 0x301, 0, 0), MARK_NEWER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(versionMarks(c.record, target), c.marks);
    }

    // A bay that is neither Active nor Standby is not compared.
    EnclosureRecord record = enclosure(1, 0x300, 0, 0);
    // 0x100 is older than the target, so comparing bay 2 would wipe the mark that bay 1 earned.
    record.info[2].fwVersionCode = 0x100;
    EXPECT_EQ(versionMarks(record, target), MARK_SAME);
}

TEST(VersionRules, StepNoticeListsEveryPlannedStep)
{
    const UpgradePath path = plannedPath({{0x300, true}, {0x310, true}});
    // The count covers the intermediate versions only, 2 here, while the list has three entries
    // because the target closes it.
    EXPECT_EQ(stepNotice(path, "3.20"),
              "\nThe firmware upgrade process requires 2 intermediate firmware version(s) to properly\n"
              "upgrade the CV firmware to version 3.20.\n\n"
              "The upgrade process will perform the following steps: \n\n"
              "\t* Upgrade CV firmware to version 3.00\n"
              "\t* Upgrade CV firmware to version 3.10\n"
              "\t* Upgrade CV firmware to version 3.20\n\n"
              "The CV will reboot multiple times.\n\n");
    // Nothing is announced without intermediate steps, nor when just one of their images is
    // missing.
    EXPECT_EQ(stepNotice(plannedPath({}), "3.20"), "");
    EXPECT_EQ(stepNotice(plannedPath({{0x300, true}, {0x310, false}}), "3.20"), "");
}

} // namespace
