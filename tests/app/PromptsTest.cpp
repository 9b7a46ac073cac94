/*
 * Checks how a terminal line is read key by key, how the yes/no question is judged, and how a run
 * asks for settings it lacks or refuses to start. Tests that type keys pass a lambda to
 * runOnTerminal; the lambda ends in endChild, whose text comes back as session.result beside the
 * echoed output. The PrepareRun tests call readCommandLine, go on to prepareRun only if that
 * returned 0, and compare the status, the console and the log below a temporary directory. Where a
 * prompt has to fail, /dev/null stands in for standard input.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>

#include "support/PseudoTerminal.h"
#include "support/TestSupport.h"
#include "support/ExpectedTexts.h"
#include "app/Application.h"
#include "app/Prompts.h"

namespace fs = std::filesystem;

namespace {

// Standard input from /dev/null for the life of the object: no prompt can read.
class InputFromNull {
public:
    // The duplicate keeps the original input open while descriptor 0 points elsewhere.
    InputFromNull() : saved_(dup(STDIN_FILENO))
    {
        const int devNull = open("/dev/null", O_RDONLY);
        // Descriptor 0 now refers to /dev/null itself, so the extra descriptor can be closed.
        // Reads meet end of file at once and isatty answers no.
        dup2(devNull, STDIN_FILENO);
        close(devNull);
    }
    ~InputFromNull()
    {
        // Restore first, close second: once saved_ is closed nothing refers to the original input
        // any more.
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

// Each row is typed into its own terminal session. Literals are split after a hex escape where the
// next letter could be a hex digit: "\x7f" joined to "ab" would be read as one longer escape.
TEST(TerminalLine, KeysAndWhatTheyLeave)
{
    const struct {
        // The input in pieces. "ab", escape and Enter occur both as one piece and as three, and
        // must leave the same line.
        std::vector<std::string> keys;
        // A null mask echoes the characters themselves; another value is echoed once for each
        // character, so "s3" with '*' shows "**".
        char mask;
        int result;
        // What the caller's string holds afterwards. Ctrl-C leaves the text typed so far ("abc"),
        // while an empty answer leaves an empty string.
        std::string line;
        // The exact terminal output. Erasing one character is "\b \b": step back, overwrite with a
        // space, step back again. Ctrl-U after "abc" sends that three times, and erasing on an
        // empty line sends nothing.
        std::string echo;
    } cases[] = {
        {{"alice\r"}, '\0', TERMINAL_LINE_READ, "alice", "alice"},
        {{"alx\x7f"
          "ice\r"},
         '\0',
         TERMINAL_LINE_READ,
         "alice",
         "alx\b \bice"},
        {{"abc\x7f\x7f"
          "x\r"},
         '\0',
         TERMINAL_LINE_READ,
         "ax",
         "abc\b \b\b \bx"},
        {{"\x7f\x7f"
          "ab\r"},
         '\0',
         TERMINAL_LINE_READ,
         "ab",
         "ab"},
        {{"a", "\x1b[D", "b", "\x1b[A", "\x1bOP", "\r"}, '\0', TERMINAL_LINE_READ, "ab", "ab"},
        // Keys typed or pasted right after a sequence are kept: it ends at its
        // final byte, not where the input pauses. Alt with a key adds nothing;
        // a control key breaks a sequence off and keeps its meaning.
        {{"a\x1b[Db\x1b[A\x1bOP\x1b[1;5Cc\x1bxd\r"}, '\0', TERMINAL_LINE_READ, "abcd", "abcd"},
        {{"ab\x1b\r"}, '\0', TERMINAL_LINE_READ, "ab", "ab"},
        {{"ab\x1b[1\b\r"}, '\0', TERMINAL_LINE_READ, "a", "ab\b \b"},
        {{"ab", "\x1b", "\r"}, '\0', TERMINAL_LINE_READ, "ab", "ab"},
        {{"a\x01"
          "b\x02"
          "c\t\r"},
         '\0',
         TERMINAL_LINE_READ,
         "abc",
         "abc"},
        // Line feed is Enter too, as automation sends it.
        {{"alice\n"}, '\0', TERMINAL_LINE_READ, "alice", "alice"},
        {{"s3\n"}, '*', TERMINAL_LINE_READ, "s3", "**"},
        // Ctrl-H erases as delete does; Ctrl-U erases the whole line.
        {{"abc\b\bx\r"}, '\0', TERMINAL_LINE_READ, "ax", "abc\b \b\b \bx"},
        {{"abc\x15", "xy\r"}, '*', TERMINAL_LINE_READ, "xy", "***\b \b\b \b\b \b**"},
        {{"\x15", "ok\r"}, '\0', TERMINAL_LINE_READ, "ok", "ok"},
        // Ctrl-D ends an empty line as an empty answer; within a line it does nothing.
        {{"\x04"}, '\0', TERMINAL_CANCELLED, "", ""},
        {{"ab\x04", "c\r"}, '\0', TERMINAL_LINE_READ, "abc", "abc"},
        {{"ab\x15", "\x04"}, '\0', TERMINAL_CANCELLED, "", "ab\b \b\b \b"},
        {{"\xc3\xa9t\xc3\xa9\r"}, '\0', TERMINAL_LINE_READ, "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {{"s3cr\x7f"
          "et\r"},
         '*',
         TERMINAL_LINE_READ,
         "s3cet",
         "****\b \b**"},
        {{"\r"}, '\0', TERMINAL_CANCELLED, "", ""},
        {{"x\x7f\r"}, '\0', TERMINAL_CANCELLED, "", "x\b \b"},
        {{"abc\x03"}, '\0', TERMINAL_CANCELLED, "abc", "abc"},
        {{"\x03"}, '*', TERMINAL_CANCELLED, "", ""},
    };
    for (const auto& c : cases) {
        const TerminalSession session = runOnTerminal(typing(c.keys), [&c] {
            // Starts with text so that a reader which fails to clear the string is caught: a lone
            // Enter must give an empty line, not "stale".
            std::string line = "stale";
            const int result = readTerminalLine(line, c.mask);
            // Number and line travel as one string, for example "abc" after its result code and a
            // colon, and are compared in that form below.
            endChild(std::to_string(result) + ":" + line);
        });
        // Without a finished session the other fields mean nothing, so the test stops here. The
        // first piece of the keys identifies the row.
        ASSERT_TRUE(session.finished) << c.keys.front();
        EXPECT_EQ(session.result, std::to_string(c.result) + ":" + c.line) << c.keys.front();
        EXPECT_EQ(session.output, c.echo) << c.keys.front();
        // Holds for cancelled input as well as for completed lines: no way out of the reader may
        // leave the terminal's settings changed.
        EXPECT_TRUE(session.settingsKept) << c.keys.front();
    }
}

TEST(TerminalLine, InputThatIsNoTerminalFailsAtOnce)
{
    std::string line = "stale";
    // Preset to the success value, so the check at the end passes only if the call really reported
    // a failure.
    int result = TERMINAL_LINE_READ;
    {
        // The inner block ends this object's life before the result is checked, which gives the
        // test process its own input back.
        InputFromNull input;
        ASSERT_FALSE(isatty(STDIN_FILENO));
        result = readTerminalLine(line, '\0');
    }
    EXPECT_EQ(result, TERMINAL_FAILED);
}

// The whole answer is compared without regard to case: "yEs" confirms, but "ye", "yess" and " y"
// do not. Ctrl-C after "yes" refuses too, although the text typed so far would have confirmed.
TEST(YesNoQuestion, OnlyYOrYesConfirm)
{
    const struct {
        std::vector<std::string> keys;
        int status;
    } cases[] = {
        {{"y\r"}, 0},       {{"yes\r"}, 0},   {{"Yes\r"}, 0},   {{"YES\r"}, 0}, {{"yEs\r"}, 0},      {{"no\r"}, 4120},
        {{"yess\r"}, 4120}, {{"ye\r"}, 4120}, {{" y\r"}, 4120}, {{"\r"}, 4120}, {{"yes\x03"}, 4120},
    };
    for (const auto& c : cases) {
        const TerminalSession session = runOnTerminal(typing(c.keys), [] {
            cvUpgrade app;
            endChild(std::to_string(app.askYesNo("Proceed")));
        });
        ASSERT_TRUE(session.finished) << c.keys.front();
        EXPECT_EQ(session.result, std::to_string(c.status)) << c.keys.front();
        // Searching backwards from position 0 can match only at the very start, so this says that
        // the output begins with the question.
        EXPECT_EQ(session.output.rfind("Proceed" + expected::YES_NO, 0), 0u) << session.output;
        // Compares two truth values: the termination error must appear for a refusal and must be
        // absent for a confirmation.
        EXPECT_EQ(session.output.find(expected::TERMINATED_ERROR) != std::string::npos, c.status == 4120)
            << session.output;
    }
}

// Gives each test a fresh application and its own log base, so that a log or directory found there
// comes from that test alone.
class PrepareRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running; with an empty path the logs would
        // be looked for under /qz at the root.
        ASSERT_FALSE(base.path().empty());
        // Tests leave out some of these values on purpose, and the environment of whoever runs
        // them must not fill the gaps.
        for (const char* name : {"CV_ADDRESS", "CV_USERNAME", "CV_PASSWORD"})
            unsetenv(name);
    }

    // Parses the words with "-l <base>" added, then runs prepareRun; console output in console.
    int run(std::vector<std::string> words)
    {
        // The words are a copy, so a caller's table row is not changed by the two additions.
        words.push_back("-l");
        words.push_back(base.path());
        ArgumentVector args(words);
        bool logGiven = false;
        InputFromNull input;
        ::testing::internal::CaptureStdout();
        int status = app.readCommandLine(args.argc(), args.argv(), logGiven);
        // A command line that was refused never reaches prepareRun; its status is returned as it
        // is.
        if (status == 0)
            status = app.prepareRun(logGiven);
        console = ::testing::internal::GetCapturedStdout();
        return status;
    }

    std::string log(const std::string& target) { return readWholeFile(base.path() + "/qz/log/" + target + "/cv.log"); }

    // Declared before app and therefore destroyed after it.
    TemporaryDirectory base;
    cvUpgrade app;
    std::string console;
};

// Every value but the target is given. The log's path contains the target, so without one the
// status is the only sign of the failure.
TEST_F(PrepareRun, QuietWithoutTargetLeavesNoTrace)
{
    for (const char* mode : {"-s", "-SMPJTB"}) {
        EXPECT_EQ(run({mode, "-user", "u", "-passwd", "p", "-file", "fw.bin"}), 4141) << mode;
        EXPECT_EQ(console, "");
        EXPECT_FALSE(fs::exists(base.path() + "/qz")) << "no log of any kind";
    }
}

TEST_F(PrepareRun, QuietModeRefusesMissingValuesInTheLog)
{
    // Expected when the firmware file is what is missing; the other text applies when the user
    // name or password is. With -d no firmware file is demanded.
    const std::string all =
        "You must specify username, password, target and firmware file as the parameters for the silent mode.";
    const std::string credentials = "User must specify username, password, and target when running in silent mode";
    const struct {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"-s", "-target", "127.0.0.202", "-user", "u", "-passwd", "p"}, all},
        {{"-SMPJTB", "-target", "127.0.0.202", "-user", "u", "-passwd", "p"}, all},
        {{"-s", "-d", "-target", "127.0.0.202", "-passwd", "p"}, credentials},
        {{"-s", "-d", "-target", "127.0.0.202", "-user", "u"}, credentials},
        {{"-s", "-target", "127.0.0.202", "-file", "fw.bin", "-passwd", "p"}, credentials},
    };
    // One application serves all rows, so a value from an earlier row must not linger: the user
    // name of the second may not complete the third.
    for (const auto& c : cases) {
        // Removing the old log lets the comparison below cover exactly one session.
        fs::remove_all(base.path() + "/qz");
        EXPECT_EQ(run(c.words), 4140) << c.message;
        EXPECT_EQ(console, "");
        EXPECT_EQ(stampsMarked(log("127.0.0.202")),
                  "\n\n@ " + expected::SESSION_STARTED + "\n@ ROLLKIT_CV_ERR:4140:" + c.message + "\n");
    }
}

// The target is the first value asked for, and no log can be placed before it is known.
TEST_F(PrepareRun, TargetPromptWithoutTerminalReportsOnTheConsoleOnly)
{
    EXPECT_EQ(run({}), 4166);
    EXPECT_EQ(console, expected::BANNER + "CV network address:\n\nError: 4166: " + expected::TERMINAL_FAILED_MESSAGE +
                           "\n\n" + expected::NO_TERMINAL_HINT);
    EXPECT_FALSE(fs::exists(base.path() + "/qz"));
}

// With the target known the log exists by the time the password prompt fails, so the error appears
// in both places.
TEST_F(PrepareRun, LaterPromptsWithoutTerminalAreLogged)
{
    EXPECT_EQ(run({"-target", "127.0.0.203", "-d", "-user", "u"}), 4166);
    EXPECT_EQ(console, expected::BANNER + "Password:\n\nError: 4166: " + expected::TERMINAL_FAILED_MESSAGE + "\n\n" +
                           expected::NO_TERMINAL_HINT);
    EXPECT_NE(log("127.0.0.203").find("ROLLKIT_CV_ERR:4166:" + expected::TERMINAL_FAILED_MESSAGE + "\n"),
              std::string::npos);
}

// Does not use run(), which would add its own -l. The base directory is absent and is not created,
// and the failure comes before any prompt, as the expected console text shows.
TEST_F(PrepareRun, LogDirectoryFailureNamesTheDirectory)
{
    const std::string missing = base.path() + "/absent";
    ArgumentVector args({"-target", "127.0.0.204", "-l", missing});
    bool logGiven = false;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(app.readCommandLine(args.argc(), args.argv(), logGiven), 0);
    EXPECT_EQ(app.prepareRun(logGiven), 4167);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              expected::BANNER + "\nError: 4167: " + expected::LOG_FILE_FAILED_IN + missing +
                  "/qz/log/127.0.0.204\n\n" + expected::DIRECTORY_HINT + missing + ": No such file or directory\n\n");
}

// Automation answers with line feeds; Ctrl-D at the password ends the run as an empty answer.
TEST_F(PrepareRun, LineFeedAnswersAndCtrlDCancelsThroughATerminal)
{
    const std::string logBase = base.path();
    // The first line answers the user name prompt and Ctrl-D meets the password prompt; -d spares
    // the firmware file.
    const TerminalSession session = runOnTerminal(typing({"alice\n", "\x04"}), [this, logBase] {
        ArgumentVector args({"-target", "127.0.0.205", "-d", "-l", logBase});
        bool logGiven = false;
        int status = app.readCommandLine(args.argc(), args.argv(), logGiven);
        if (status == 0)
            status = app.prepareRun(logGiven);
        // Reporting the name as well shows that the first answer was stored before the second was
        // cancelled.
        endChild(std::to_string(status) + ":" + app.settings.userName);
    });
    ASSERT_TRUE(session.finished);
    EXPECT_EQ(session.result, "4120:alice");
    EXPECT_NE(session.output.find("Username:alice"), std::string::npos) << session.output;
    EXPECT_NE(log("127.0.0.205").find(expected::TERMINATED_ENTRY + "\n"), std::string::npos);
}

// Nothing is left to ask, so the run is prepared in silence; even the -insecure warning goes to
// the log alone.
TEST_F(PrepareRun, CompleteSettingsCreateClientAndUpgradePath)
{
    EXPECT_EQ(run({"-s", "-d", "-target", "127.0.0.205", "-user", "u", "-passwd", "Pa55-unique", "-insecure"}), 0);
    EXPECT_EQ(console, "");
    EXPECT_NE(app.context().client, nullptr);
    EXPECT_NE(app.context().upgradePath, nullptr);
    EXPECT_EQ(stampsMarked(log("127.0.0.205")), "\n\n@ " + expected::SESSION_STARTED + "\n@ " +
                                                    expected::INSECURE_WARNING +
                                                    "the controller's identity is not checked.\n");
    // The password is an unusual string, so finding it in the log could not be a coincidence.
    EXPECT_EQ(log("127.0.0.205").find("Pa55-unique"), std::string::npos);
}

// A pin checks the controller's key even without chain verification, and the log says so.
TEST_F(PrepareRun, InsecureWithPinsLogsThatThePinDecides)
{
    // The same switches as in the previous test plus a pin; only the end of the logged warning
    // differs.
    EXPECT_EQ(run({"-s", "-d", "-target", "127.0.0.206", "-user", "u", "-passwd", "p", "-insecure", "-pinnedpubkey",
                   "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="}),
              0);
    EXPECT_EQ(stampsMarked(log("127.0.0.206")),
              "\n\n@ " + expected::SESSION_STARTED + "\n@ " + expected::INSECURE_WARNING +
                  "the controller is trusted by its public key pin (-pinnedpubkey) alone.\n");
}

} // namespace
