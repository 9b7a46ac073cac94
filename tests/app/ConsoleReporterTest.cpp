/*
 * Drives the application object's output calls and compares what reaches stdout and the log file
 * with exact texts. The fixture gives a test its own temporary directory and log path; stdout is
 * captured around a call and the log is read back afterwards. Stamps differ from run to run, so
 * they are checked by shape and the rest of the entry literally. The output mode silences the
 * console but not the log.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TestSupport.h"
#include "app/Log.h"
#include "app/Status.h"
#include "app/Application.h"

namespace {

// One time-stamped line: the stamp, then exactly rest.
void expectStamped(const std::string& line, const std::string& rest)
{
    // A shorter line must stop the helper here, because substr(25) throws when the line has fewer
    // than 25 characters.
    ASSERT_GE(line.size(), 25u) << line;
    EXPECT_TRUE(isTimestamp(line.substr(0, 25))) << line;
    EXPECT_EQ(line.substr(25), rest);
}

enum class Mode { Interactive, Silent, Deployment };

void setMode(cvUpgrade& app, Mode mode)
{
    // Both flags are assigned on each call, so none survives from the previous mode. outputMode is
    // stored separately and has to be derived again after them.
    app.settings.silent = mode == Mode::Silent;
    app.settings.deploymentMode = mode == Mode::Deployment;
    app.outputMode = outputModeFor(app.settings);
}

class Output : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a directory the log path would become "/cv.log"; a fatal failure here keeps the
        // test body from running.
        ASSERT_FALSE(dir.path().empty());
        app.settings.logPath = dir.path() + "/cv.log";
    }
    std::string log() { return readWholeFile(app.settings.logPath); }

    TemporaryDirectory dir;
    cvUpgrade app;
};

TEST(LogLine, ShapeOfPlainAndErrorLines)
{
    // The stamp is made from the same moment that is passed to formatLogLine, so the comparison
    // holds in whatever time zone the test runs.
    const std::time_t when = 1797120487;
    const std::string stamp = logTimestamp(when);
    ASSERT_EQ(stamp.size(), 25u);
    EXPECT_TRUE(isTimestamp(stamp)) << stamp;

    // Plain text and code 4020 get no error prefix; noStamp drops the stamp but keeps the prefix.
    // A newline is added even to text that is one, hence "\n\n". Codes print as unsigned 32-bit
    // numbers: -1 becomes 4294967295.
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

TEST_F(Output, ReportStatusPerMode)
{
    // Codes 4120 and 4168 bring their own message and 4021 an empty one, whatever text is passed,
    // while 4166 and 4020 show the caller's text.
    const struct {
        Mode mode;
        int code;
        std::string text;
        std::string console;
        std::string logEntry;
    } cases[] = {
        {Mode::Interactive, 4120, "ignored", "\nError: 4120: CV firmware update process was terminated by user.\n\n",
         "ROLLKIT_CV_ERR:4120:CV firmware update process was terminated by user.\n"},
        {Mode::Interactive, 4168, "", "\nError: 4168: Client cannot open/create discovery data file.\n\n",
         "ROLLKIT_CV_ERR:4168:Client cannot open/create discovery data file.\n"},
        {Mode::Interactive, 4021, "x", "\nError: 4021: \n\n", "ROLLKIT_CV_ERR:4021:\n"},
        {Mode::Interactive, 4020, "all good", "\nall good\n\n", "all good\n"},
        {Mode::Silent, 4166, "quiet failure", "", "ROLLKIT_CV_ERR:4166:quiet failure\n"},
        {Mode::Deployment, 4020, "all good", "", "all good\n"},
    };
    for (const auto& c : cases) {
        // Entries are appended, so the previous case's file has to go for log() to hold just one.
        std::remove(app.settings.logPath.c_str());
        setMode(app, c.mode);
        ::testing::internal::CaptureStdout();
        app.reportStatus(c.text, c.code);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.console) << c.code;
        expectStamped(log(), c.logEntry);
    }
}

TEST_F(Output, SayPrintsUnlessQuietAndAlwaysLogs)
{
    for (const Mode mode : {Mode::Interactive, Mode::Silent, Mode::Deployment}) {
        std::remove(app.settings.logPath.c_str());
        setMode(app, mode);
        ::testing::internal::CaptureStdout();
        app.say("%s\n\n", "Connecting to CV, please wait...");
        const std::string console = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(console, mode == Mode::Interactive ? "Connecting to CV, please wait...\n\n" : "");
        // The format ends in two newlines on the console, but the log entry keeps one.
        expectStamped(log(), "Connecting to CV, please wait...\n");
    }
}

TEST_F(Output, SayTakesTheTextLiterally)
{
    ::testing::internal::CaptureStdout();
    // Conversion characters inside the argument must come out unchanged; using the finished text
    // as a format again would interpret them.
    app.say("\n%s\n", "100%d %s %n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n100%d %s %n\n");
}

TEST_F(Output, LinesOfAllRunsAccumulate)
{
    EXPECT_EQ(app.writeLog("\n", LOG_PLAIN, true), 0);
    EXPECT_EQ(app.writeLog(">>>>>> Session Started <<<<<<", LOG_PLAIN, false), 0);
    EXPECT_EQ(app.writeLog("second", LOG_PLAIN, false), 0);
    EXPECT_EQ(stampsMarked(log()), "\n\n@ >>>>>> Session Started <<<<<<\n@ second\n");
}

TEST_F(Output, NoLogYetWritesNothing)
{
    // An empty path means there is no log yet: writeLog succeeds without output, and a status
    // still reaches the console.
    app.settings.logPath.clear();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(app.writeLog("text", 4166, false), 0);
    app.reportStatus("", 4120);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\nError: 4120: CV firmware update process was terminated by user.\n\n");
}

TEST_F(Output, UnwritableLogReportsOnTheConsoleOnly)
{
    const struct {
        Mode mode;
        std::string console;
    } cases[] = {
        {Mode::Interactive, "\nError: 4167: Client cannot open/create log file.\n\n"},
        {Mode::Silent, ""},
    };
    // A directory cannot be opened for appending.
    app.settings.logPath = dir.path();
    for (const auto& c : cases) {
        setMode(app, c.mode);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(app.writeLog("text", LOG_PLAIN, false), 4167);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.console);
    }
}

TEST_F(Output, DiscoveryFile)
{
    app.settings.discoveryFilePath = dir.path() + "/cvdata.xml";
    EXPECT_EQ(app.writeDiscoveryFile("<old>longer content</old>"), 0);
    // The second text is shorter, so remains of the first would show if the file were not
    // truncated.
    EXPECT_EQ(app.writeDiscoveryFile("<cv/>"), 0);
    EXPECT_EQ(readWholeFile(app.settings.discoveryFilePath), "<cv/>");
    EXPECT_EQ(app.writeDiscoveryFile(""), 0);
    struct stat entry {};
    // stat tells an empty file from a missing one, which readWholeFile does not.
    ASSERT_EQ(stat(app.settings.discoveryFilePath.c_str(), &entry), 0);
    EXPECT_EQ(entry.st_size, 0);

    app.settings.discoveryFilePath = dir.path() + "/missing/cvdata.xml";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(app.writeDiscoveryFile("<cv/>"), 4168);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\nError: 4168: Client cannot open/create discovery data file. in " + app.settings.discoveryFilePath +
                  "\n\n");
    EXPECT_EQ(log(), "") << "file errors are not logged";
}

} // namespace
