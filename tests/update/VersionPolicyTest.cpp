// The version policy of a whole enclosure: refusals, forced rewrites, the step
// notice and the confirmation asked on a real pseudo-terminal; the rules for
// one controller; version texts and their codes; and the intermediate steps
// planned and their images found.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/Application.h"
#include "support/PseudoTerminal.h"
#include "support/TestSupport.h"
#include "support/ExpectedTexts.h"
#include "update/VersionPolicy.h"

namespace {

// Bay 0 stands for no controller: setUp() skips such an entry, so a test with a single controller
// passes {0, ""} for the Standby.
struct Controller {
    int bay;
    const char* fwVersion;
};

// Fixture whose log lives in the scratch directory. setUp() and log() agree on the name cv.log, so
// a test that runs several cases in one loop removes that file before each case.
class VersionPolicyTest : public ScratchDirectory {
protected:
    // An enclosure whose first controller is the Active one, logged in, a target
    // of 3.60 and a log file of its own.
    void setUp(cvUpgrade& app, Controller active, Controller standby = {0, ""}, int target = 0x360)
    {
        app.settings.logPath = dir_ + "/cv.log";
        // The tests plan steps by writing through this pointer, so setUp() has to run before they
        // touch upgradePath.
        app.context().upgradePath = std::make_unique<UpgradePath>();
        app.context().targetVersionCode = target;
        for (const Controller& c : {active, standby}) {
            // Skipping bay 0 leaves info[0] at its defaults. The bay number itself is still stored
            // below, so a standbyBay of 0 tells the policy that there is no second controller.
            if (c.bay != 0) {
                app.context().enclosure.info[c.bay].fwVersion = c.fwVersion;
                // The text and its code are kept side by side: "3.50" also gives 0x350. The result
                // is not checked, so cases must use texts that parse; another text would leave the
                // code as it was.
                parseVersionCode(c.fwVersion, app.context().enclosure.info[c.bay].fwVersionCode);
            }
        }
        app.context().enclosure.activeBay = active.bay;
        app.context().enclosure.loggedInBay = active.bay;
        app.context().enclosure.standbyBay = standby.bay;
    }

    // Gives the whole file with its line breaks, because some tests compare the log character by
    // character. A log that was never created reads as an empty text.
    std::string log() const
    {
        std::ifstream in(dir_ + "/cv.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// Whether the log holds a time-stamped line of exactly `text`.
bool hasStampedLine(const std::string& log, const std::string& text)
{
    // Whole entries are compared, so a text that is merely part of a longer entry does not count.
    const std::vector<std::string> entries = stampedEntries(log);
    return std::find(entries.begin(), entries.end(), text) != entries.end();
}

// One run of the policy without questions. VERSION_ABSENT in versionOption means that no version
// was named, and a status of 0 means that the policy lets the upgrade go on.
struct SilentCase {
    const char* name;
    Controller active;
    Controller standby;
    int target;
    bool force;
    const char* versionOption;
    int status;
    std::string logged; // an error entry or a forced-rewrite line expected in the log; empty: a clean log
};

// Besides the plain refusals, the cases pin how two controllers combine. With a target of 3.60, an
// older controller in bay 2 lifts the refusal for a newer one in bay 1 (3.70 and 3.50 give 0), but
// an older one in bay 1 does not lift it for bay 2 (3.50 and 3.60 give 4060).
TEST_F(VersionPolicyTest, DecidesWithoutAskingInSilentMode)
{
    const std::string& same = expected::SAME_RUNNING;
    const std::string& newer = expected::NEWER_RUNNING;
    // Force turns 4060 and 4080 into 0 but does not help a target below 2.30: 0x22f is refused
    // even when forced, while 0x230 passes without it. The forced-rewrite line is expected only
    // when force comes together with a named version.
    const SilentCase cases[] = {
        {"unsupported target",
         {1, "2.25"},
         {2, "2.25"},
         0x22f,
         true,
         VERSION_ABSENT,
         4166,
         "ROLLKIT_CV_ERR:4166:" + expected::UNSUPPORTED_VERSION + "2.2f" + expected::NOT_SUPPORTED},
        {"lowest supported target", {1, "2.25"}, {2, "2.25"}, 0x230, false, VERSION_ABSENT, 0, ""},
        {"same version",
         {1, "3.60"},
         {2, "3.60"},
         0x360,
         false,
         VERSION_ABSENT,
         4060,
         "ROLLKIT_CV_ERR:4060:" + expected::SAME_VERSION_MESSAGE},
        {"same version forced", {1, "3.60"}, {2, "3.60"}, 0x360, true, VERSION_ABSENT, 0, ""},
        {"same version forced and named", {1, "3.60"}, {2, "3.60"}, 0x360, true, "3.60", 0, same},
        {"newer installed",
         {1, "3.70"},
         {2, "3.70"},
         0x360,
         false,
         VERSION_ABSENT,
         4080,
         "ROLLKIT_CV_ERR:4080:" + expected::NEWER_INSTALLED_MESSAGE},
        {"newer installed forced and named", {1, "3.70"}, {2, "3.70"}, 0x360, true, "3.60", 0, newer},
        {"Active in bay 1 newer, Standby older", {1, "3.70"}, {2, "3.50"}, 0x360, false, VERSION_ABSENT, 0, ""},
        {"Active in bay 1 older, Standby on target",
         {1, "3.50"},
         {2, "3.60"},
         0x360,
         false,
         VERSION_ABSENT,
         4060,
         "ROLLKIT_CV_ERR:4060:"},
        {"Active in bay 2 on target, Standby in bay 1 newer",
         {2, "3.60"},
         {1, "3.70"},
         0x360,
         false,
         VERSION_ABSENT,
         0,
         ""},
        {"single controller in bay 2 newer",
         {2, "3.70"},
         {0, ""},
         0x360,
         false,
         VERSION_ABSENT,
         4080,
         "ROLLKIT_CV_ERR:4080:"},
        {"ordinary upgrade", {1, "3.50"}, {2, "3.50"}, 0x360, false, VERSION_ABSENT, 0, ""},
    };
    for (const SilentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases write to the same path, so a line left by the previous case could satisfy or
        // break the checks of this one. In the first round there is nothing to remove, and the
        // failure is ignored.
        std::remove((dir_ + "/cv.log").c_str());
        cvUpgrade app;
        setUp(app, c.active, c.standby, c.target);
        app.settings.silent = true;
        // The mode is worked out from the settings as they are now, so silent has to be set first.
        app.outputMode = outputModeFor(app.settings);
        app.settings.force = c.force;
        app.settings.version = c.versionOption;
        testing::internal::CaptureStdout();
        EXPECT_EQ(app.applyVersionPolicy(), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        const std::string text = log();
        if (c.logged.empty()) {
            // Only the empty step notice: no error entry, and no forced-rewrite lines without "-version".
            EXPECT_EQ(text, "\n");
        } else {
            // A substring is enough here, since some cases give only the start of the error entry,
            // such as "ROLLKIT_CV_ERR:4060:".
            EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        }
        // The comparison works in both directions: the two forced-rewrite lines must be there
        // together for these two texts, and the pair must be absent for every other case.
        const bool forcedLines = c.logged == same || c.logged == newer;
        EXPECT_EQ(hasStampedLine(text, c.logged) && hasStampedLine(text, expected::REWRITE_FORCED), forcedLines)
            << text;
        if (c.status == 0) {
            // In the forced cases more lines follow, so only the first character is checked. A
            // time stamp would stand before the line break and make it differ.
            EXPECT_EQ(text.substr(0, 1), "\n") << "the empty step notice is logged without time stamp";
        }
    }
}

// Going from 2.60 to 3.20 needs 3.00 and 3.10, and only the image for 3.00 is there. One missing
// image refuses the whole upgrade rather than just its step.
TEST_F(VersionPolicyTest, RefusesWhenAnIntermediateImageIsMissing)
{
    cvUpgrade app;
    setUp(app, {1, "2.60"}, {2, "2.60"}, 0x320);
    app.settings.silent = true;
    app.outputMode = outputModeFor(app.settings);
    // The plan is written by hand, so the counts must agree with the rows below: two steps, one of
    // them not present.
    app.context().upgradePath->stepCount = 2;
    app.context().upgradePath->missingCount = 1;
    app.context().upgradePath->steps[0] = IntermediateStep{0x300, "image_3.00", true};
    app.context().upgradePath->steps[1] = IntermediateStep{0x310, "image_3.10", false};
    EXPECT_EQ(app.applyVersionPolicy(), 4166);
    EXPECT_NE(log().find("ROLLKIT_CV_ERR:4166:" + expected::UPGRADE_FROM + "2.60" + expected::UPGRADE_TO + "3.20" +
                         expected::NOT_ALLOWED),
              std::string::npos);
}

TEST_F(VersionPolicyTest, LogsTheStepNoticeWithoutTimeStamp)
{
    // A target read from the image shows its minor space-padded; a named one
    // stays as typed; a planned step is always zero-padded.
    const struct {
        int target;
        const char* versionOption;
        int step;
        const char* targetShown;
        const char* stepShown;
    } cases[] = {
        {0x320, VERSION_ABSENT, 0x300, "3.20", "3.00"},
        {0x305, VERSION_ABSENT, 0x301, "3. 5", "3.01"},
        {0x305, "3.05", 0x301, "3.05", "3.01"},
    };
    for (const auto& c : cases) {
        // The codes are printed in hexadecimal so that a failure shows 305, which reads as a
        // version, and not 773.
        SCOPED_TRACE(testing::Message() << std::hex << c.target << " " << c.versionOption);
        std::remove((dir_ + "/cv.log").c_str());
        cvUpgrade app;
        setUp(app, {1, "2.60"}, {2, "2.60"}, c.target);
        // Deployment mode must neither ask nor print: the policy returns 0 with no terminal to
        // answer on, and the notice goes to the log alone.
        app.settings.deploymentMode = true;
        app.outputMode = outputModeFor(app.settings);
        app.settings.version = c.versionOption;
        app.context().upgradePath->stepCount = 1;
        app.context().upgradePath->steps[0] = IntermediateStep{c.step, "image", true};
        testing::internal::CaptureStdout();
        EXPECT_EQ(app.applyVersionPolicy(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // The whole log is compared, so a time stamp or an additional entry would fail. The count
        // is 1 although two items are listed, because the target itself closes the list.
        EXPECT_EQ(log(), expected::STEPS_REQUIRED + "1" + expected::STEPS_TO + c.targetShown + ".\n\n" +
                             expected::STEPS_FOLLOW + expected::STEP_ITEM + c.stepShown + "\n" + expected::STEP_ITEM +
                             c.targetShown + "\n\n" + expected::REBOOTS_AHEAD + "\n");
    }
}

TEST_F(VersionPolicyTest, EnhancedFlashFollowsTheInstalledFirmware)
{
    const struct {
        const char* active;
        const char* standby;
        bool enhanced;
    } cases[] = {
        {"1.10", "1.10", false}, {"2.25", "1.10", true}, {"1.10", "2.25", true},
        {"1.20", "", true},      {"1.19", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.active) + " / " + c.standby);
        cvUpgrade app;
        // An empty Standby text becomes bay 0, so the last two cases run with one controller. The
        // target stays at the default 3.60, above every version used here, which is why each case
        // returns 0.
        setUp(app, {1, c.active}, *c.standby != '\0' ? Controller{2, c.standby} : Controller{0, ""});
        app.settings.silent = true;
        app.outputMode = outputModeFor(app.settings);
        EXPECT_EQ(app.applyVersionPolicy(), 0);
        EXPECT_EQ(app.context().enhancedFlash, c.enhanced);
    }
}

// An upgrade from 3.50 to 3.60 is otherwise allowed, so 4167 can come only from the log that
// cannot be written.
TEST_F(VersionPolicyTest, FailingLogEndsThePolicy)
{
    cvUpgrade app;
    setUp(app, {1, "3.50"});
    app.settings.silent = true;
    app.outputMode = outputModeFor(app.settings);
    // This has to follow setUp(), which sets a usable path. The directory "missing" is never
    // created, so the file cannot be opened.
    app.settings.logPath = dir_ + "/missing/cv.log";
    EXPECT_EQ(app.applyVersionPolicy(), 4167);
}

// What applyVersionPolicy returned in a child whose terminal is a pseudo-terminal,
// and what it printed there, the terminal's carriage returns removed.
struct PolicyRun {
    // Stays at -1 when the child ends without handing back a status, which no case expects.
    int status = -1;
    std::string output;
};

// Types `keys` once the question is on screen and the terminal reads raw, as a person would.
PolicyRun policyOnTerminal(const std::function<void(cvUpgrade&)>& prepare, const std::string& keys)
{
    TerminalSetup setup;
    setup.keys = {keys};
    setup.typeAfter = expected::YES_NO;
    setup.realCap = std::chrono::seconds(20);
    // The application is built and run inside the child, so what the policy changes there does not
    // reach this process. The status comes back as text through endChild().
    const TerminalSession session = runOnTerminal(setup, [&prepare] {
        cvUpgrade app;
        prepare(app);
        endChild(std::to_string(app.applyVersionPolicy()));
    });
    PolicyRun run;
    // std::stoi throws on an empty text, so a child without a result must leave the status at -1
    // instead.
    if (!session.result.empty())
        run.status = std::stoi(session.result);
    // The terminal sends a line break as "\r\n"; without the "\r" the output can be compared with
    // texts that use "\n" alone.
    for (const char c : session.output)
        if (c != '\r')
            run.output += c;
    return run;
}

// The whole answer counts, not its first letter: "y" and "yes" in the spellings listed go on,
// while "yess", "ok" and an empty line end with 4120. "\x03" is Ctrl-C, which a raw terminal
// delivers as a character, so it needs no Enter after it.
TEST_F(VersionPolicyTest, AsksForConfirmationOnTheTerminal)
{
    const std::string question = expected::UPGRADE_QUESTION + "3.60" + expected::PROCEED_TO_UPGRADE + expected::YES_NO;
    const struct {
        const char* keys;
        int status;
    } cases[] = {
        {"y\r", 0},     {"yes\r", 0}, {"Yes\r", 0},   {"YES\r", 0},     {"no\r", 4120},
        {"ok\r", 4120}, {"\r", 4120}, {"\x03", 4120}, {"yess\r", 4120},
    };
    for (const auto& c : cases) {
        // PrintToString escapes control characters, so a failing case shows "\r" or "\x03"
        // readably instead of sending it to the console.
        SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
        const PolicyRun run = policyOnTerminal([&](cvUpgrade& app) { setUp(app, {1, "3.50"}, {2, "3.50"}); }, c.keys);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(question), std::string::npos) << run.output;
        // A refusal has to be visible to the user as well, not only returned as a status.
        if (c.status == 4120) {
            EXPECT_NE(run.output.find(expected::TERMINATED_ERROR), std::string::npos) << run.output;
        }
    }
}

// The installed version and the target as shown are compared as texts, character by character.
// "03.60" sorts below "3.50" because '0' comes before '3', so it gets the downgrade question
// although its code 0x360 is higher than 0x350. "3. 5" sorts below "3.50" because a space comes
// before '5'.
TEST_F(VersionPolicyTest, ChoosesTheQuestionByComparingTexts)
{
    const struct {
        const char* name;
        Controller active;
        int target;
        const char* versionOption;
        std::string question;
    } cases[] = {
        {"upgrade",
         {1, "3.50"},
         0x360,
         VERSION_ABSENT,
         expected::UPGRADE_QUESTION + "3.60" + expected::PROCEED_TO_UPGRADE + expected::YES_NO},
        {"rewrite",
         {1, "3.60"},
         0x360,
         VERSION_ABSENT,
         expected::REWRITE_QUESTION + "3.60" + expected::PROCEED_TO_UPGRADE + expected::YES_NO},
        {"downgrade",
         {1, "3.70"},
         0x360,
         VERSION_ABSENT,
         expected::DOWNGRADE_QUESTION + "3.60" + expected::PROCEED_TO_DOWNGRADE + expected::YES_NO},
        {"version shown as typed",
         {1, "3.50"},
         0x360,
         "03.60",
         expected::DOWNGRADE_QUESTION + "03.60" + expected::PROCEED_TO_DOWNGRADE + expected::YES_NO},
        {"low byte padded with a space",
         {1, "3.50"},
         0x305,
         VERSION_ABSENT,
         expected::DOWNGRADE_QUESTION + "3. 5" + expected::PROCEED_TO_DOWNGRADE + expected::YES_NO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PolicyRun run = policyOnTerminal(
            [&](cvUpgrade& app) {
                setUp(app, c.active, {0, ""}, c.target);
                // Without force, equal or newer installed firmware is refused, as the silent cases
                // show with 4060 and 4080, and the rewrite and downgrade questions would not be
                // reached.
                app.settings.force = true;
                app.settings.version = c.versionOption;
            },
            "y\r");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(c.question), std::string::npos) << run.output;
    }
}

// The warning and the step notice must come before the question, since the user decides on the
// strength of them. Each is therefore expected at the very start of the output.
TEST_F(VersionPolicyTest, WarnsBeforeAForcedDowngradeAndShowsTheNotice)
{
    const PolicyRun run = policyOnTerminal(
        [&](cvUpgrade& app) {
            setUp(app, {1, "3.70"}, {2, "3.70"});
            app.settings.force = true;
        },
        "n\r");
    EXPECT_EQ(run.status, 4120);
    // A position of 0 proves two things at once: the warning is there, and nothing was printed
    // before it. A missing text would give npos.
    EXPECT_EQ(run.output.find("WARNING!!! Flashing older image than current firmware may cause lost of "
                              "settings\\passwords.\n"),
              0U)
        << run.output;

    // An upgrade through one planned step needs no force, so here the step notice takes the first
    // place in the output.
    const PolicyRun steps = policyOnTerminal(
        [&](cvUpgrade& app) {
            setUp(app, {1, "2.60"}, {2, "2.60"}, 0x320);
            app.context().upgradePath->stepCount = 1;
            app.context().upgradePath->steps[0] = IntermediateStep{0x300, "image_3.00", true};
        },
        "y\r");
    EXPECT_EQ(steps.status, 0);
    EXPECT_EQ(steps.output.find(expected::STEPS_REQUIRED + "1 intermediate firmware version(s)"), 0U) << steps.output;
    EXPECT_NE(steps.output.find(expected::STEP_ITEM + "3.00\n"), std::string::npos);
}

} // namespace

// The version rules for one controller, the marks over both bays and the step notice.
namespace {

// Builds a plan from pairs of a version and whether its image is present, keeping both counts in
// step with the rows: {{0x300, false}, {0x310, true}} gives a stepCount of 2 and a missingCount of
// 1. Callers must not pass more pairs than steps can hold.
UpgradePath plannedPath(std::initializer_list<std::pair<int, bool>> steps)
{
    UpgradePath path;
    for (const auto& step : steps) {
        path.steps[path.stepCount] = IntermediateStep{step.first, "img", step.second};
        ++path.stepCount;
        path.missingCount += step.second ? 0 : 1;
    }
    return path;
}

// The border is exact: 0x22f is refused and 0x230 accepted. The refusal shows the target with two
// minor digits, so 0x100 appears as "1.00".
TEST(VersionRules, RefusesTargetsBelow230)
{
    const struct {
        int target;
        const char* shown;
    } cases[] = {{0x22f, "2.2f"}, {0x100, "1.00"}, {0, "0.00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        UpgradePath path;
        EXPECT_EQ(checkVersionRules(path, 0x225, c.target), -1);
        EXPECT_EQ(path.message, expected::UNSUPPORTED_VERSION + c.shown + expected::NOT_SUPPORTED);
        EXPECT_EQ(path.status, 4166);
    }
    // A path can carry the refusal of an earlier check. An accepted target must clear both the
    // message and the status, or the old error would seem to belong to the new check.
    UpgradePath path;
    path.message = "stale";
    path.status = 4166;
    EXPECT_EQ(checkVersionRules(path, 0x225, 0x230), 0);
    EXPECT_EQ(path.message, "");
    EXPECT_EQ(path.status, 0);
}

// Missing images matter only while the installed version is not above the target 0x320: 0x260 and
// the equal 0x320 are refused, but 0x330 is a downgrade, which takes no steps, and passes.
TEST(VersionRules, RefusesAnUpgradeWhoseIntermediateImageIsMissing)
{
    const std::string refusal = expected::UPGRADE_FROM + "2.60" + expected::UPGRADE_TO + "3.20" + expected::NOT_ALLOWED;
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
    // Each case is copied because checkVersionRules() writes its message and status into the path,
    // and the table is const.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkVersionRules(c.path, c.installed, 0x320), c.result);
        if (c.result != 0) {
            // The refusal names the installed version first. The only other installed version that
            // is refused is 0x320, so there both ends read "3.20".
            EXPECT_EQ(c.path.message, c.installed == 0x260 ? refusal
                                                           : expected::UPGRADE_FROM + "3.20" + expected::UPGRADE_TO +
                                                                 "3.20" + expected::NOT_ALLOWED);
            EXPECT_EQ(c.path.status, 4166);
        } else {
            EXPECT_EQ(c.path.status, 0);
        }
    }
}

// The result gives the first version's place relative to the second. As an unsigned number -1 is
// the largest value there is, so it ranks above 0x360 on either side of the comparison.
TEST(VersionRules, ComparesUnsigned)
{
    EXPECT_EQ(compareVersions(0x360, 0x250), 1);
    EXPECT_EQ(compareVersions(0x250, 0x360), -1);
    EXPECT_EQ(compareVersions(0x360, 0x360), 0);
    EXPECT_EQ(compareVersions(-1, 0x360), 1);
    EXPECT_EQ(compareVersions(0x360, -1), -1);
}

// A standbyBay of 0 describes an enclosure with one controller; standbyCode is then ignored and no
// slot is written for it.
EnclosureRecord enclosure(int activeBay, int activeCode, int standbyBay, int standbyCode)
{
    EnclosureRecord record;
    record.activeBay = activeBay;
    record.standbyBay = standbyBay;
    record.info[activeBay].fwVersionCode = activeCode;
    if (standbyBay != 0) {
        record.info[standbyBay].fwVersionCode = standbyCode;
    }
    return record;
}

// The bays are taken by number, not by role. With the target 0x300, a newer bay 1 sets MARK_NEWER
// and an older bay 2 then clears it, giving 0. The other way round, the older bay 1 has nothing to
// clear yet and the mark of bay 2 stays. One equal and one newer bay give both marks.
TEST(VersionRules, MarksFollowBayOrder)
{
    const int target = 0x300;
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
    // Were bay 2 compared, its older 0x100 would clear the mark set by bay 1, so a remaining
    // MARK_SAME proves that the bay was skipped.
    record.info[2].fwVersionCode = 0x100;
    EXPECT_EQ(versionMarks(record, target), MARK_SAME);
}

// The count covers the intermediate steps only, while the list also ends with the target: two
// steps give three items. The text has no line break at its end; the logged notice shows one
// there.
TEST(VersionRules, StepNoticeListsEveryPlannedStep)
{
    const UpgradePath path = plannedPath({{0x300, true}, {0x310, true}});
    EXPECT_EQ(stepNotice(path, "3.20"), expected::STEPS_REQUIRED + "2" + expected::STEPS_TO + "3.20.\n\n" +
                                            expected::STEPS_FOLLOW + expected::STEP_ITEM + "3.00\n" +
                                            expected::STEP_ITEM + "3.10\n" + expected::STEP_ITEM + "3.20\n\n" +
                                            expected::REBOOTS_AHEAD);
    // No steps means no notice, and so does a plan with a missing image, since that upgrade is
    // refused anyway.
    EXPECT_EQ(stepNotice(plannedPath({}), "3.20"), "");
    EXPECT_EQ(stepNotice(plannedPath({{0x300, true}, {0x310, false}}), "3.20"), "");
}

} // namespace

// Version texts and their codes.
namespace {

// The major part is read as decimal and the minor as hexadecimal, and the major goes above the low
// eight bits: "10.05" gives 0xa05. A single minor digit is not padded on the right, so "03.6" is
// 0x306 and not 0x360.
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
        // No case expects -7, so a call that reports success without storing a code is caught.
        int code = -7;
        EXPECT_EQ(parseVersionCode(c.text, code), 0);
        EXPECT_EQ(code, c.code);
    }
}

// Length alone decides some refusals: "2.5" has three characters and fails, while "03.6" with four
// is accepted. A major number too large for an int is refused too, not wrapped.
TEST(VersionCode, LeavesTheCodeUnchangedForNonVersions)
{
    // Texts under four characters are refused even when they would scan.
    for (const char* text :
         {"", "2.5", "3", "abcd", "3,60", ".60x", "v3.60", "3.xy", "99999999999999999999.10", "9999999999.10"}) {
        SCOPED_TRACE(text);
        // The caller's value must survive a refusal, so it starts as something recognisable.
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
    // These texts survive the way there and back because they have no leading zero and two
    // lower-case minor digits. "12.ab" passes through 0xcab, which shows the major turned back
    // into decimal.
    for (const char* text : {"2.25", "3.10", "12.ab"}) {
        int code = 0;
        ASSERT_EQ(parseVersionCode(text, code), 0);
        EXPECT_EQ(formatVersionCode(code), text);
    }
}

} // namespace

// Planning intermediate firmware steps and finding their images.
namespace {

// Builds a table in the form the planner reads: the rows in the order given, none marked as
// present, and the end row last. Tests set present themselves or let locateArchives() do it.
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
    // Can be called repeatedly, since create_directories accepts a directory that already exists.
    // The temporary stream closes at the end of its statement, so the file is complete before a
    // test searches for it.
    void addArchive(const std::string& name)
    {
        std::filesystem::create_directories(dir_ + "/archives");
        std::ofstream(dir_ + "/archives/" + name) << "image";
    }
};

// With no real rows in the built-in table, nothing can be located or planned, even for a wide span
// such as 0x230 to 0x360.
TEST(IntermediateSteps, BuiltInTableHoldsOnlyItsEndRow)
{
    // The lines below read row 0, so a wrong size must stop the test here.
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

// Both ends are excluded: the installed version needs no second flash, and the target is written
// by the upgrade itself. From 0x300 to 0x320 only 0x310 is left. The function returns true exactly
// when at least one row was chosen.
TEST(IntermediateSteps, ChoosesRowsStrictlyBetweenInstalledAndTarget)
{
    const IntermediateTable rows = table({{0x300, "img_3.00"}, {0x310, "img_3.10"}, {0x340, "img_3.40"}});
    const struct {
        int installed, target;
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
        // A leftover count must be replaced by the new plan, not added to.
        path.missingCount = 9;
        EXPECT_EQ(planIntermediateSteps(path, c.installed, c.target, rows), !c.chosen.empty());
        // Stops the case on a wrong count, because the loop below indexes the steps by the
        // expected number.
        ASSERT_EQ(path.stepCount, static_cast<int>(c.chosen.size()));
        for (size_t i = 0; i < c.chosen.size(); ++i) {
            EXPECT_EQ(path.steps[i].version, c.chosen[i]);
        }
        EXPECT_EQ(path.missingCount, static_cast<int>(c.chosen.size())); // no row is present
    }
}

// All eight rows lie between 0x300 and 0x400, but the plan ends at "f". Two of the six chosen rows
// are present, which leaves 4 missing; "g" and "h" are not chosen and so are not counted.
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
    EXPECT_EQ(path.missingCount, 4);
}

TEST(IntermediateSteps, ComparesVersionsUnsigned)
{
    // A negative code reads as a huge unsigned one, so it is never below the target.
    const IntermediateTable rows = table({{0x300, "a"}});
    UpgradePath path;
    EXPECT_FALSE(planIntermediateSteps(path, -1, 0x400, rows));
    // The same reading makes a target of -1 higher than any row, so 0x300 lies in between and is
    // chosen.
    EXPECT_TRUE(planIntermediateSteps(path, 0x200, -1, rows));
    EXPECT_EQ(path.stepCount, 1);
}

// A trailing slash is not doubled, except for "/" alone. The empty directory matters because an
// image in the root directory yields it, and it must still lead to "/archives".
TEST(IntermediateSteps, ArchivesPathBesideTheFirmware)
{
    EXPECT_EQ(archivesPath("/srv/fw"), "/srv/fw/archives");
    EXPECT_EQ(archivesPath("/srv/fw/"), "/srv/fw/archives");
    EXPECT_EQ(archivesPath("/"), "//archives");
    EXPECT_EQ(archivesPath(""), "/archives");
}

TEST(IntermediateSteps, FirmwareDirectoryFromThePath)
{
    // A file name without a slash belongs to the current directory, so the expected value has to
    // be asked for at run time.
    char buffer[4096];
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
        cvUpgrade app;
        app.settings.firmwareFile = c.file;
        // The directory is the part before the last slash, so "/image.bin" gives an empty text and
        // not "/".
        app.findFirmwareDirectory();
        EXPECT_EQ(app.context().firmwareDirectory, c.directory);
        EXPECT_EQ(archivesPath(app.context().firmwareDirectory),
                  c.directory.empty() ? std::string("/archives") : c.directory + "/archives");
    }
}

// "IMAGE_3.10.BIN" matches the row "image_3.10": case is ignored and the row need not name the
// extension. One match is enough for success; the other row just stays unmarked.
TEST_F(ArchivesTest, MarksRowsWhoseImageIsFoundIgnoringCase)
{
    addArchive("IMAGE_3.10.BIN");
    addArchive("unrelated.txt");
    IntermediateTable rows = table({{0x300, "image_3.00"}, {0x310, "image_3.10"}});
    UpgradePath path;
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
    // The slot used by the longer plan must be back at its defaults, not just hidden by the
    // smaller stepCount.
    EXPECT_EQ(path.steps[1].version, 0);
    EXPECT_EQ(path.steps[1].fileName, "");
}

// The archives directory exists here but holds no matching image. That counts as not found, and
// archivesDirectory stays empty, so a set directory means that at least one image was matched.
TEST_F(ArchivesTest, NoImageFoundLeavesThePathAlone)
{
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
