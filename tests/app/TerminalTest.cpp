/*
 * Drives the line reader and the yes/no question with typed keys on a pseudo terminal.
 * runOnTerminal feeds the keys to the given function and hands back the string it returned, the
 * echo and whether the terminal settings were kept. One test goes without a terminal and puts
 * /dev/null in place of standard input.
 */
#include <gtest/gtest.h>
#include <fcntl.h>

#include "support/PseudoTerminal.h"
#include "app/Terminal.h"
#include "app/Application.h"

namespace {

TEST(TerminalLine, KeysAndWhatTheyLeave)
{
    // A delete key takes back one character and echoes "\b \b", but does nothing on an empty line.
    // With a mask, "s3cr", delete, "et" echoes four stars, one erasure and two stars. Literals are
    // split after \x7f because a hex escape swallows the hex digits behind it. An empty line
    // counts as cancelled, and Ctrl-C leaves what was typed so far.
    const struct {
        std::vector<std::string> keys;
        char mask;
        int result;
        std::string line;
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
        {{"a\nb\bc\t\r"}, '\0', TERMINAL_LINE_READ, "abc", "abc"},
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
        const TerminalSession session = runOnTerminal(c.keys, [&c] {
            // The old content must be gone afterwards; the cancelled rows with an empty line would
            // show it otherwise.
            std::string line = "stale";
            const int result = readTerminalLine(line, c.mask);
            return std::to_string(result) + ":" + line;
        });
        ASSERT_TRUE(session.finished) << c.keys.front();
        EXPECT_EQ(session.payload, std::to_string(c.result) + ":" + c.line) << c.keys.front();
        EXPECT_EQ(session.echo, c.echo) << c.keys.front();
        EXPECT_TRUE(session.settingsKept) << c.keys.front();
    }
}

TEST(TerminalLine, InputThatIsNoTerminalFailsAtOnce)
{
    // Standard input belongs to the whole test process, so it is kept here and put back before the
    // result is checked.
    const int saved = dup(STDIN_FILENO);
    const int devNull = open("/dev/null", O_RDONLY);
    ASSERT_GE(devNull, 0);
    dup2(devNull, STDIN_FILENO);
    std::string line = "stale";
    const int result = readTerminalLine(line, '\0');
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(devNull);
    EXPECT_EQ(result, TERMINAL_FAILED);
}

TEST(YesNoQuestion, OnlyYOrYesConfirm)
{
    // The whole answer counts, in any case of letters: "ye", "yess" and " y" with its leading
    // blank all cancel.
    const struct {
        std::vector<std::string> keys;
        int status;
    } cases[] = {
        {{"y\r"}, 0},       {{"yes\r"}, 0},   {{"Yes\r"}, 0},   {{"YES\r"}, 0}, {{"yEs\r"}, 0},      {{"no\r"}, 4120},
        {{"yess\r"}, 4120}, {{"ye\r"}, 4120}, {{" y\r"}, 4120}, {{"\r"}, 4120}, {{"yes\x03"}, 4120},
    };
    for (const auto& c : cases) {
        const TerminalSession session = runOnTerminal(c.keys, [] {
            cvUpgrade app;
            return std::to_string(app.askYesNo("Proceed"));
        });
        ASSERT_TRUE(session.finished) << c.keys.front();
        EXPECT_EQ(session.payload, std::to_string(c.status)) << c.keys.front();
        // A result of 0 from rfind with start position 0 means that the echo begins with the
        // question.
        EXPECT_EQ(session.echo.rfind("Proceed? (yes/no) ", 0), 0u) << session.echo;
        const std::string cancelled = "Error: 4120: CV firmware update process was terminated by user.";
        // Compares two conditions, so the message must appear on a cancelled answer and must be
        // absent on a confirmed one.
        EXPECT_EQ(session.echo.find(cancelled) != std::string::npos, c.status == 4120) << session.echo;
    }
}

} // namespace
