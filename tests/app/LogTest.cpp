/*
 * Exercises the log line format and the directory, log file and discovery report that a cvUpgrade
 * object makes below base/qz/log/target. The fixture's tests prepare the directory first, which
 * fills in the paths in app.settings; some then append lines or write the report, and look at the
 * disk afterwards. A failure shows in two places: the returned status, 4167 for the directory or
 * log and 4168 for the report, and app.fileFailure, which holds the directory at fault and the
 * reason. Tests that hand entries to another user need root and skip themselves without it.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "support/ChildProcess.h"
#include "support/TestSupport.h"
#include "support/ExpectedTexts.h"
#include "app/Application.h"
#include "app/Log.h"
#include "base/Status.h"

namespace fs = std::filesystem;

namespace {

// The customary Linux id of the user nobody, used by giveAway as both user and group id.
const uid_t NOBODY = 65534;

// Permission bits of the entry itself: lstat does not follow a link, and the mask 07777 drops the
// file type but keeps the setuid, setgid and sticky bits. A path that cannot be read gives 0,
// which matches none of the modes expected in these tests.
mode_t modeOf(const std::string& path)
{
    struct stat entry {};
    return lstat(path.c_str(), &entry) == 0 ? entry.st_mode & 07777 : 0;
}

// Made by root, then handed to an unprivileged user, as such a user would have made it.
void giveAway(const std::string& path)
{
    // lchown changes a link itself, where chown would hand over the file it points to, here often
    // the victim. A failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(lchown(path.c_str(), NOBODY, NOBODY), 0) << path;
}

TEST(LogLine, ShapeOfPlainAndErrorLines)
{
    // A fixed time keeps the lines repeatable. The stamp comes from the code under test, so its
    // length and shape are checked on their own before the table below relies on it.
    const std::time_t when = 1797120487;
    const std::string stamp = logTimestamp(when);
    ASSERT_EQ(stamp.size(), 25u);
    EXPECT_TRUE(isTimestamp(stamp)) << stamp;

    // The code decides on the error prefix: 4166 and 4021 get it, LOG_PLAIN and 4020 do not. One
    // newline is added even to a text that already ends in one, so "\n" becomes two, and line
    // breaks inside a text stay. A negative code is printed as unsigned 32-bit, so -1 reads
    // 4294967295.
    const struct {
        std::string text;
        int code;
        bool noStamp;
        std::string expected;
    } cases[] = {
        {"hello", LOG_PLAIN, false, stamp + "hello\n"},
        {"two\nlines", LOG_PLAIN, false, stamp + "two\nlines\n"},
        {"done", 4020, false, stamp + "done\n"},
        {"\n", LOG_PLAIN, true, "\n\n"},
        {"boom", 4166, false, stamp + "ROLLKIT_CV_ERR:4166:boom\n"},
        {"", 4021, true, "ROLLKIT_CV_ERR:4021:\n"},
        {"neg", -1, true, "ROLLKIT_CV_ERR:4294967295:neg\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatLogLine(c.text, c.code, c.noStamp, when), c.expected) << c.text;
}

// Gives every test its own base directory and its own cvUpgrade. Within a test the same app is
// prepared again and again, so checks after a second prepare also show that nothing stale is left
// from the one before.
class LogDirectory : public ::testing::Test {
protected:
    // With an empty path the tests would build "/qz/log" at the root of the file system. A fatal
    // failure in SetUp keeps the test body from running.
    void SetUp() override { ASSERT_FALSE(base.path().empty()); }

    // Fills the two settings directly, without the command line parser, and passes true for a base
    // that was given; DefaultBaseIsVar passes false instead.
    int prepare(const std::string& logBase, const std::string& target)
    {
        app.settings.logBase = logBase;
        app.settings.target = target;
        return app.prepareLogDirectory(true);
    }

    // Declared before app, so it outlives it: members are destroyed in reverse order.
    TemporaryDirectory base;
    cvUpgrade app;
};

TEST_F(LogDirectory, GivenBaseGetsTheChainBelowIt)
{
    // The target is used unchanged as a directory name, colons and percent sign included:
    // "fe80::1%eth0" gives base/qz/log/fe80::1%eth0/cv.log.
    for (const std::string target : {"10.0.0.5", "fe80::1", "fe80::1%eth0", "cv-1.example.com"}) {
        ASSERT_EQ(prepare(base.path(), target), 0) << target;
        const std::string directory = base.path() + "/qz/log/" + target;
        EXPECT_EQ(app.settings.logPath, directory + "/cv.log");
        EXPECT_EQ(app.settings.discoveryFilePath, directory + "/cvdata.xml");
        EXPECT_TRUE(fs::is_directory(directory));
    }
    // The same base written with trailing slashes or "/.": the same paths, without a doubled slash.
    for (const std::string& written : {base.path() + "/", base.path() + "//", base.path() + "/."}) {
        ASSERT_EQ(prepare(written, "10.0.0.5"), 0) << written;
        EXPECT_EQ(app.settings.logPath, base.path() + "/qz/log/10.0.0.5/cv.log") << written;
    }
}

TEST_F(LogDirectory, EarlierDiscoveryFileIsRemovedAndTheLogKept)
{
    const std::string directory = base.path() + "/qz/log/10.0.0.5";
    fs::create_directories(directory);
    std::ofstream(directory + "/cvdata.xml") << "<old/>";
    std::ofstream(directory + "/cv.log") << "earlier run\n";
    // Preparing alone removes the old report, before a new one is written, so a run that ends
    // early does not leave an earlier run's data behind. The log is appended to across runs and
    // has to survive.
    ASSERT_EQ(prepare(base.path(), "10.0.0.5"), 0);
    EXPECT_FALSE(fs::exists(directory + "/cvdata.xml"));
    EXPECT_EQ(readWholeFile(directory + "/cv.log"), "earlier run\n");
}

TEST_F(LogDirectory, UnusableDirectoriesGive4167WithThePathKept)
{
    // The path kept names the directory the run wanted; the failure, the one at fault and why.
    const std::string missing = base.path() + "/absent";
    // The chain is made below a given base, but the base itself has to exist. So the wanted path
    // is the full chain while the failure names the first missing part, the base.
    EXPECT_EQ(prepare(missing, "10.0.0.5"), 4167);
    EXPECT_EQ(app.settings.logDirectory, missing + "/qz/log/10.0.0.5");
    EXPECT_EQ(app.settings.logPath, "") << "no log file";
    EXPECT_FALSE(fs::exists(missing)) << "a given base is never created";
    EXPECT_EQ(app.fileFailure.directory, missing);
    EXPECT_EQ(app.fileFailure.reason, "No such file or directory");

    const std::string logs = base.path() + "/qz/log";
    fs::create_directories(logs);
    fs::create_directories(base.path() + "/elsewhere");
    // The link leads to a real directory and belongs to the user running the test, so being a link
    // is the one thing left to refuse it for.
    fs::create_directory_symlink(base.path() + "/elsewhere", logs + "/10.0.0.6");
    EXPECT_EQ(prepare(base.path(), "10.0.0.6"), 4167);
    EXPECT_EQ(app.settings.logDirectory, logs + "/10.0.0.6");
    EXPECT_EQ(app.fileFailure.directory, logs + "/10.0.0.6");
    EXPECT_EQ(app.fileFailure.reason, expected::SYMBOLIC_LINK);

    // A regular file in the place of the target directory: it is reported by the system's own text
    // and is not replaced.
    std::ofstream(logs + "/10.0.0.7") << "a file";
    EXPECT_EQ(prepare(base.path(), "10.0.0.7"), 4167);
    EXPECT_EQ(app.fileFailure.directory, logs + "/10.0.0.7");
    EXPECT_EQ(app.fileFailure.reason, "Not a directory");

    // The same app has failed three times by now, so an empty reason here means that prepare
    // clears the old one.
    EXPECT_EQ(prepare(base.path(), "10.0.0.8"), 0);
    EXPECT_EQ(app.fileFailure.reason, "") << "a prepared directory leaves no failure behind";
}

TEST_F(LogDirectory, DefaultBaseIsVar)
{
    if (getuid() != 0)
        GTEST_SKIP() << "creating /var/qz/log needs root";
    // A loopback address as the target keeps this test's directory in the real /var apart from
    // those of other targets. It is removed before the run as well as after, so leftovers of a
    // broken run do no harm.
    const std::string target = "127.0.0.201";
    const std::string directory = "/var/qz/log/" + target;
    std::error_code ignored;
    fs::remove_all(directory, ignored);
    // Set here without the fixture's prepare, which would also fill in logBase; the base has to
    // come from the default.
    app.settings.target = target;
    ASSERT_EQ(app.prepareLogDirectory(false), 0);
    EXPECT_EQ(app.settings.logPath, directory + "/cv.log");
    EXPECT_EQ(app.settings.discoveryFilePath, directory + "/cvdata.xml");
    EXPECT_TRUE(fs::is_directory(directory));
    fs::remove_all(directory, ignored);
}

// Entries planted on the log path; each is refused and the root-only victim file stays as it was.
TEST_F(LogDirectory, PlantedEntriesAreRefusedAndTheVictimIsUntouched)
{
    if (getuid() != 0)
        GTEST_SKIP() << "ownership checks need root";
    const std::string target = "10.0.0.9";
    const std::string qz = base.path() + "/qz";
    const std::string directory = qz + "/log/" + target;
    const std::string victim = base.path() + "/victim";
    // Builds the full chain as root. Cases that need qz or log to be something else create their
    // own part of it.
    const auto makeChain = [&] { fs::create_directories(directory); };
    // The plants are stored here and run later, one per round, after the clean-up at the top of
    // the loop. They capture the paths above by reference. For a fault in cv.log itself the
    // refusal names the log file; for a fault in a directory it names the whole wanted directory,
    // while the failure names the one component at fault.
    const struct {
        const char* attack;
        std::function<void()> plant;
        std::string named;     // the path the refusal names
        cvFileFailure failure; // the directory at fault and why
    } cases[] = {
        {"cv.log is a link to the victim",
         [&] {
             makeChain();
             fs::create_symlink(victim, directory + "/cv.log");
             giveAway(directory + "/cv.log");
         },
         directory + "/cv.log",
         {directory, "cv.log: " + expected::SYMBOLIC_LINK}},
        {"cv.log is a second name of the victim",
         [&] {
             makeChain();
             // A hard link is a regular file with root as owner and mode 0600, just like the
             // victim, so its link count is what gives it away.
             fs::create_hard_link(victim, directory + "/cv.log");
         },
         directory + "/cv.log",
         {directory, "cv.log: " + expected::OTHER_NAMES}},
        {"cv.log belongs to another user",
         [&] {
             makeChain();
             std::ofstream(directory + "/cv.log") << "planted\n";
             giveAway(directory + "/cv.log");
         },
         directory + "/cv.log",
         {directory, "cv.log: " + expected::NOT_ROOTS}},
        // Its open once waited for a reader for ever: the run finishing is part of the check.
        {"cv.log is a named pipe",
         [&] {
             makeChain();
             // Opening a FIFO for writing blocks until a reader appears, and none does here.
             ASSERT_EQ(mkfifo((directory + "/cv.log").c_str(), 0600), 0);
         },
         directory + "/cv.log",
         {directory, "cv.log: " + expected::NOT_REGULAR}},
        {"cv.log is a directory",
         [&] { fs::create_directories(directory + "/cv.log"); },
         directory + "/cv.log",
         {directory, "cv.log: Is a directory"}},
        {"qz is a link to another directory",
         [&] {
             // The directory behind the link holds a complete chain whose cv.log leads to the
             // victim. Code that followed qz would find nothing odd until it wrote through the
             // last link.
             fs::create_directories(base.path() + "/elsewhere/log/" + target);
             fs::create_symlink(base.path() + "/elsewhere", qz);
             giveAway(qz);
             fs::create_symlink(victim, base.path() + "/elsewhere/log/" + target + "/cv.log");
         },
         directory,
         {qz, expected::SYMBOLIC_LINK}},
        {"log belongs to another user",
         [&] {
             // Stops at log: the target directory does not exist yet, so the refusal has to come
             // while walking down, before anything is made in another user's directory.
             fs::create_directories(qz + "/log");
             giveAway(qz + "/log");
         },
         directory,
         {qz + "/log", expected::NOT_ROOTS}},
        {"the target directory belongs to another user",
         [&] {
             makeChain();
             giveAway(directory);
         },
         directory,
         {directory, expected::NOT_ROOTS}},
        {"qz is writable by its group",
         [&] {
             fs::create_directories(qz);
             // Root owns qz, so ownership passes; write permission for the group is enough for a
             // refusal.
             fs::permissions(qz, fs::perms(0770));
         },
         directory,
         {qz, expected::WRITABLE_BY_OTHERS}},
        {"the base is writable by everyone and not sticky",
         [&] { fs::permissions(base.path(), fs::perms(0777)); },
         directory,
         {base.path(), expected::WRITABLE_BY_OTHERS}},
        {"the base belongs to another user",
         [&] { giveAway(base.path()); },
         directory,
         {base.path(), expected::NOT_ROOTS}},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        // remove_all deletes a link without following it, so when qz was a link its target stays
        // and has to be cleared separately. Missing paths are no error.
        fs::remove_all(qz, ignored);
        fs::remove_all(base.path() + "/elsewhere", ignored);
        // The last cases change the owner and mode of the base itself, which outlives the round.
        // Both are put back, or a later case would fail for an earlier case's reason.
        ASSERT_EQ(lchown(base.path().c_str(), 0, 0), 0);
        fs::permissions(base.path(), fs::perms(0700));
        // Opening truncates the file, so the text is fresh in every round even if an earlier one
        // damaged it.
        std::ofstream(victim) << "root only\n";
        fs::permissions(victim, fs::perms(0600));
        c.plant();

        EXPECT_EQ(prepare(base.path(), target), 4167) << c.attack;
        // An empty logPath marks a refusal of the directory. When cv.log itself is refused,
        // logPath stays set and is the path to report.
        const std::string& named = app.settings.logPath.empty() ? app.settings.logDirectory : app.settings.logPath;
        EXPECT_EQ(named, c.named) << c.attack;
        EXPECT_EQ(app.fileFailure.directory, c.failure.directory) << c.attack;
        EXPECT_EQ(app.fileFailure.reason, c.failure.reason) << c.attack;
        // The free function gets just the path and has to refuse it too, so a caller that ignored
        // the status of prepare still cannot write to the planted entry.
        EXPECT_FALSE(appendLogLine(directory + "/cv.log", "line\n")) << c.attack;
        EXPECT_EQ(readWholeFile(victim), "root only\n") << c.attack;
        // The mode is compared as well as the content, because setting the log's mode through a
        // link would change the victim without writing to it.
        EXPECT_EQ(modeOf(victim), 0600u) << c.attack;
    }
}

TEST_F(LogDirectory, StickyBaseLikeTmpIsAccepted)
{
    // With the sticky bit, users who may write to the directory still cannot rename or remove
    // entries owned by others, so root's qz cannot be swapped. That is the difference from the
    // 0777 base refused above.
    fs::permissions(base.path(), fs::perms(01777));
    EXPECT_EQ(prepare(base.path(), "10.0.0.5"), 0);
}

TEST_F(LogDirectory, ModesDoNotDependOnTheUmask)
{
    // Under 0077 a directory created with 0750 would end as 0700 and a file created with 0640 as
    // 0600, so the modes have to be set in a way the umask does not touch.
    for (const mode_t mask : {0000, 0022, 0077}) {
        const mode_t saved = umask(mask);
        const std::string target = "10.0.1." + std::to_string(mask);
        // The umask belongs to the whole process. Results are just stored until it is restored,
        // because an ASSERT failing in between would return and leave the changed mask to later
        // tests.
        const int status = prepare(base.path(), target);
        const int logged = app.appendLog("line", LOG_PLAIN, false);
        const int discovered = app.writeDiscoveryFile("<cv/>");
        umask(saved);
        ASSERT_EQ(status, 0) << mask;
        EXPECT_EQ(logged, 0) << mask;
        EXPECT_EQ(discovered, 0) << mask;
        const std::string directory = base.path() + "/qz/log/" + target;
        EXPECT_EQ(modeOf(directory), 0750u) << mask;
        EXPECT_EQ(modeOf(base.path() + "/qz/log"), 0750u) << mask;
        EXPECT_EQ(modeOf(directory + "/cv.log"), 0640u) << mask;
        EXPECT_EQ(modeOf(directory + "/cvdata.xml"), 0640u) << mask;
        // Without this the next round would find qz and log already there and check modes set
        // under the previous mask.
        fs::remove_all(base.path() + "/qz");
    }
}

TEST_F(LogDirectory, DiscoveryFileReplacesWhateverIsPlantedUnderItsName)
{
    if (getuid() != 0)
        GTEST_SKIP() << "ownership checks need root";
    const std::string victim = base.path() + "/victim";
    std::ofstream(victim) << "root only\n";
    fs::permissions(victim, fs::perms(0600));
    ASSERT_EQ(prepare(base.path(), "10.0.0.5"), 0);
    const std::string& file = app.settings.discoveryFilePath;
    // Planted while the run talks to the controller.
    fs::create_symlink(victim, file);
    // The link belongs to another user, as if that user had made it after the directory was
    // prepared.
    giveAway(file);
    // The report takes over the name instead of being written through it: the link is gone
    // afterwards, a regular file stands in its place and the victim keeps its text and mode.
    EXPECT_EQ(app.writeDiscoveryFile("<cv/>"), 0);
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(readWholeFile(file), "<cv/>");
    EXPECT_EQ(readWholeFile(victim), "root only\n");
    EXPECT_EQ(modeOf(victim), 0600u);
    // Comparing the full listing catches a leftover under any name. cv.log is expected although
    // this test appends no line itself.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(base.path() + "/qz/log/10.0.0.5"))
        names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"cv.log", "cvdata.xml"})) << "no temporary file left";

    // The directory handed to another user afterwards: refused, with the path named.
    giveAway(base.path() + "/qz/log/10.0.0.5");
    ::testing::internal::CaptureStdout();
    // The directory was accepted by prepare and changed owner afterwards, so this refusal shows
    // that ownership is looked at again when the report is written. The status is 4168, and the
    // console names both the file and the directory at fault.
    EXPECT_EQ(app.writeDiscoveryFile("<cv/>"), 4168);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nError: 4168: " + expected::DISCOVERY_FILE_FAILED_IN + file +
                                                            "\n\n" + expected::DIRECTORY_HINT + base.path() +
                                                            "/qz/log/10.0.0.5: " + expected::NOT_ROOTS + "\n\n");
}

// A full file system cuts writes short: a log line or a report written in part is a failure, and the
// part of a report never takes the place of the earlier one. A file size limit in a child plays the
// full disk (the limit's signal ignored, as the program ignores it).
TEST_F(LogDirectory, WritesCutShortByAFullFileSystemFail)
{
    // The log and the old report are written before the limit exists, so the child has something
    // to append to and something to replace.
    ASSERT_EQ(prepare(base.path(), "10.0.0.5"), 0);
    ASSERT_EQ(app.appendLog("first line", LOG_PLAIN, true), 0);
    ASSERT_EQ(app.writeDiscoveryFile("<old/>"), 0);
    const std::string& log = app.settings.logPath;
    const std::string& report = app.settings.discoveryFilePath;
    // "first line" and its newline take 11 bytes, so the limit is 19. The 101 bytes of the next
    // line are cut after 8, and the 200-byte report, which starts from nothing, is cut at 19.
    const auto limit = static_cast<rlim_t>(fs::file_size(log) + 8);
    const std::string line(100, 'x');
    const std::string longReport(200, 'r');
    // Lowering the hard limit cannot be undone by an unprivileged process, so it is done in a
    // child and the test process keeps its own limit.
    const ChildEnding ending = runInChild([&] {
        // By default this signal ends the process. When it is ignored, the write fails with the
        // error "File too large", which the program can report.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            _exit(98);
        const int logged = app.appendLog(line, LOG_PLAIN, true);
        // Copied at once, because the report's failure overwrites app.fileFailure.
        const cvFileFailure logFailure = app.fileFailure;
        const int written = app.writeDiscoveryFile(longReport);
        // The leading newline puts this text at the start of a line even after output of the
        // program that lacks one; the search below depends on that.
        std::printf("\nlog %d report %d\n", logged, written);
        std::printf("%s: %s\n", logFailure.directory.c_str(), logFailure.reason.c_str());
        std::printf("%s: %s\n", app.fileFailure.directory.c_str(), app.fileFailure.reason.c_str());
        // _exit does not flush stdio buffers, so without this the output could be lost.
        std::fflush(stdout);
        _exit(0);
    });
    ASSERT_EQ(ending.exitStatus, 0) << ending.output;
    EXPECT_NE(ending.output.find("\nlog 4167 report 4168\n"), std::string::npos) << ending.output;
    // Where each write failed, and the reason the system gave for it.
    const std::string directory = base.path() + "/qz/log/10.0.0.5";
    EXPECT_NE(
        ending.output.find(directory + ": cv.log: File too large\n" + directory + ": cvdata.xml: File too large\n"),
        std::string::npos)
        << ending.output;
    // The line was cut where the limit stood: the fault hit the write it was aimed at.
    EXPECT_EQ(fs::file_size(log), limit);
    // The cut report never reached its final name, so the earlier one is still whole.
    EXPECT_EQ(readWholeFile(report), "<old/>");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(base.path() + "/qz/log/10.0.0.5"))
        names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"cv.log", "cvdata.xml"})) << "no temporary file left";
}

} // namespace

namespace {

// Made by root, then handed to another user as a directory of theirs above the log base.
void makeUserDirectory(const std::string& path)
{
    fs::create_directories(path);
    // Set explicitly because the umask applies to create_directories. Nobody but the owner may
    // write here, so ownership is the one unusual thing about this directory.
    fs::permissions(path, fs::perms(0755));
    giveAway(path);
}

// A directory on the log path swapped mid-run for a link to a root-only look-alike chain: every later line
// and the discovery report still reach the run's own directory, and the look-alike's log stays untouched.
TEST_F(LogDirectory, DirectorySwappedMidRunIsNotFollowed)
{
    if (getuid() != 0)
        GTEST_SKIP() << "ownership checks need root";
    const std::string target = "10.0.0.11";
    const std::string user = base.path() + "/home-u";
    const std::string logBase = user + "/logs";
    const std::string elsewhere = base.path() + "/elsewhere";
    // The log in the look-alike chain. It is root's, a regular file and of mode 0640 like a real
    // log, so checks on owner, type and mode alone would accept it.
    const std::string victim = elsewhere + "/qz/log/" + target + "/cv.log";
    // Each case swaps one directory at or below the base (the user can replace any
    // of them when it owns the one above; the test does it as root).
    const struct {
        const char* attack;
        std::string swapped;      // the directory replaced by a link
        std::string linkedTarget; // where the link points
    } cases[] = {
        {"the base, in a directory the user owns", logBase, elsewhere},
        {"qz", logBase + "/qz", elsewhere + "/qz"},
        {"the target directory", logBase + "/qz/log/" + target, elsewhere + "/qz/log/" + target},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        fs::remove_all(user, ignored);
        fs::remove_all(elsewhere, ignored);
        makeUserDirectory(user);
        // The base stays root's while the directory above it is the user's. That is accepted,
        // unlike a base owned by another user.
        fs::create_directory(logBase);
        fs::permissions(logBase, fs::perms(0755));
        fs::create_directories(elsewhere + "/qz/log/" + target);
        std::ofstream(victim) << "root only\n";
        fs::permissions(victim, fs::perms(0640));

        ASSERT_EQ(prepare(logBase, target), 0) << c.attack;
        const std::string log = app.settings.logPath;
        ASSERT_EQ(app.appendLog("before", LOG_PLAIN, true), 0) << c.attack;
        // A rename moves the name and not the directory: one held open stays usable under its new
        // name. The link then takes the old name.
        fs::rename(c.swapped, c.swapped + ".old");
        fs::create_directory_symlink(c.linkedTarget, c.swapped);
        giveAway(c.swapped);
        ASSERT_TRUE(fs::is_symlink(c.swapped)) << c.attack;

        EXPECT_EQ(app.appendLog("after", LOG_PLAIN, true), 0) << c.attack;
        // This call gets just the path, which now leads through the link, yet its line has to land
        // in the directory held since prepare.
        EXPECT_TRUE(appendLogLine(log, "through the held directory\n")) << c.attack;
        EXPECT_EQ(app.writeDiscoveryFile("<cv/>"), 0) << c.attack;
        // Removes the link itself and puts the real directory back, so the paths read below lead
        // to the run's own files again.
        fs::remove(c.swapped);
        fs::rename(c.swapped + ".old", c.swapped);
        EXPECT_EQ(readWholeFile(log), "before\nafter\nthrough the held directory\n") << c.attack;
        EXPECT_EQ(readWholeFile(app.settings.discoveryFilePath), "<cv/>") << c.attack;
        EXPECT_EQ(readWholeFile(victim), "root only\n") << c.attack;
        EXPECT_FALSE(fs::exists(elsewhere + "/qz/log/" + target + "/cvdata.xml")) << c.attack;
    }
}

// "-l link/" and "-l link/." are refused as "-l link" is; the same forms of a real directory are taken.
TEST_F(LogDirectory, TrailingSlashOrDotDoesNotHideALinkedBase)
{
    if (getuid() != 0)
        GTEST_SKIP() << "ownership checks need root";
    const std::string real = base.path() + "/real";
    const std::string link = base.path() + "/link";
    fs::create_directory(real);
    fs::create_directory_symlink(real, link);
    giveAway(link);
    // A trailing slash or "/." makes the system resolve the link before looking at it, so lstat on
    // the text as given would report a plain directory.
    for (const std::string& given : {link, link + "/", link + "/.", link + "//", link + "/./", link + "/./."}) {
        EXPECT_EQ(prepare(given, "10.0.0.12"), 4167) << given;
        EXPECT_EQ(app.settings.logPath, "") << given;
    }
    EXPECT_FALSE(fs::exists(real + "/qz")) << "nothing made through the link";
    // The four forms prepare the same directory in turn, so a chain that already exists has to be
    // accepted as well.
    for (const std::string& given : {real, real + "/", real + "/.", real + "/./"})
        EXPECT_EQ(prepare(given, "10.0.0.12"), 0) << given;
}

} // namespace
