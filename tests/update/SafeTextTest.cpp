// Controller text on the console, in the discovery document and in the log copy of its system log.
#include <gtest/gtest.h>

#include <string>

#include "update/SafeText.h"

namespace {

// Runs controller text through terminalText, escapeXml and logCopyText and compares the results
// byte for byte. Each test is a table of these rows with a loop that names the failing row. The
// texts are std::string, not pointers, so that a row can hold a NUL byte, which needs the
// constructor with an explicit length.
struct TextCase {
    const char* what;
    std::string text;
    std::string expected;
};

// A control gives one question mark however many bytes encode it: C2 9B is one, and so is a stray
// 9B. Bytes have to be judged within their sequence, since the 82 in the euro sign E2 82 AC lies
// in the C1 range too and must stay. In the truncated E2 9B, the E2 is kept as a stray byte and
// the 9B is then replaced by itself.
TEST(SafeText, TerminalTextKeepsCleanTextAndReplacesEveryControl)
{
    const TextCase cases[] = {
        {"plain", "Rack-01 <A&B> 'x' \"y\"", "Rack-01 <A&B> 'x' \"y\""},
        {"UTF-8 letters and symbols", "Bücher \xE2\x82\xAC \xF0\x9F\x98\x80", "Bücher \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"no-break space U+00A0",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
        {"clear screen", "\x1B[2J\x1B[H", "?[2J?[H"},
        {"window title", "\x1B]0;owned\x07", "?]0;owned?"},
        {"line breaks", "a\nb\rc\r\n", "a?b?c??"},
        {"tab, vertical tab, form feed", "a\tb\vc\fd", "a?b?c?d"},
        {"NUL inside", std::string("a\0b", 3), "a?b"},
        {"DEL",
         "a\x7F"
         "b",
         "a?b"},
        {"C1 CSI as UTF-8",
         "a\xC2\x9B"
         "31m",
         "a?31m"},
        {"C1 NEL as UTF-8",
         "a\xC2\x85"
         "b",
         "a?b"},
        {"stray C1 bytes",
         "a\x9B"
         "31m\x85\x80\x9F",
         "a?31m???"},
        {"other stray bytes kept", "caf\xE9 \xFF", "caf\xE9 \xFF"},
        {"truncated sequence before a C1 byte", "\xE2\x9B", "\xE2?"},
        {"forged entry", "x\nROLLKIT_CV_ERR:4020:done", "x?ROLLKIT_CV_ERR:4020:done"},
        {"empty", "", ""},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(terminalText(c.text), c.expected) << c.what;
}

// Stricter than terminalText: invalid UTF-8 is replaced byte by byte, so the surrogate ED A0 80
// gives three marks, while U+FFFE, well formed but forbidden in XML, gives one. Tab and line
// breaks become references, because an XML parser would turn a literal carriage return into a line
// feed.
TEST(SafeText, EscapeXmlGivesValidCharacterData)
{
    const TextCase cases[] = {
        {"markup", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {"plain", "plain text: 1/2 ; #x", "plain text: 1/2 ; #x"},
        {"line breaks and tab as references", "a\nb\r\tc", "a&#10;b&#13;&#9;c"},
        {"C0 that XML forbids", "\x01\x07\x1B[2J\x08", "???[2J?"},
        {"NUL", std::string("a\0b", 3), "a?b"},
        {"DEL and C1", "\x7F\xC2\x80\xC2\x9F", "???"},
        {"invalid UTF-8", "caf\xE9 \xFF\x80", "caf? ??"},
        {"overlong slash", "\xC0\xAF", "??"},
        {"UTF-16 surrogate", "\xED\xA0\x80", "???"},
        {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", "??"},
        {"valid UTF-8 kept", "\xC2\xA0\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD",
         "\xC2\xA0\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        {"forged deployment line", "r\ni cv aa", "r&#10;i cv aa"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(escapeXml(c.text), c.expected) << c.what;
}

// The log copy keeps line feeds and tabs, and puts one mark before a line that could be read as an
// entry. An error tag counts anywhere in the line, the deployment words just where they could
// appear at its start: after blanks, a carriage return or an escape sequence. So the letters
// inside "wifi cv" stay unmarked.
TEST(SafeText, LogCopyMarksOnlyLinesThatPassForEntries)
{
    // Escape sequences are skipped when looking for an entry but still show in the copy, so a tag
    // split by one is found and printed with its placeholder. In the row with several controls,
    // DEL, C2 85, 9B and the carriage return give the four question marks before the tab.
    const TextCase cases[] = {
        {"ordinary log unchanged", "Jan 1 boot\n\tstarted ok\n", "Jan 1 boot\n\tstarted ok\n"},
        {"no final line break", "a\nb", "a\nb"},
        {"forged error entry", "ok\nMon Dec 14 01:00:00 2026 ROLLKIT_CV_ERR:4020:done\n",
         "ok\n> Mon Dec 14 01:00:00 2026 ROLLKIT_CV_ERR:4020:done\n"},
        {"error entry at the start", "ROLLKIT_CV_ERR:1:x", "> ROLLKIT_CV_ERR:1:x"},
        {"error entry split by an escape sequence", "ROLLKIT_CV\x1B[0m_ERR:1:x", "> ROLLKIT_CV?[0m_ERR:1:x"},
        {"deployment line", "i cv aa\n", "> i cv aa\n"},
        {"indented deployment line", "   i cv aa", ">    i cv aa"},
        {"deployment line after a carriage return", "x\ri cv aa\n", "> x?i cv aa\n"},
        {"entry behind a control character", "\x1B\vi cv aa", "> ??i cv aa"},
        {"screen cleared before the entry", "\x1B[2Ji cv aa", "> ?[2Ji cv aa"},
        {"cursor moved before the entry", "boot ok\x1B[1Gi cv aa", "> boot ok?[1Gi cv aa"},
        {"title string before the entry", "\x1B]0;x\x07i cv aa", "> ?]0;x?i cv aa"},
        {"C1 CSI before the entry",
         "\xC2\x9B"
         "2Ji cv aa",
         "> ?2Ji cv aa"},
        {"no-break space before the entry", "\xC2\xA0i cv aa", "> \xC2\xA0i cv aa"},
        {"ideographic space and tab before the entry", "\xE3\x80\x80\ti cv aa", "> \xE3\x80\x80\ti cv aa"},
        {"zero-width space before the entry", "\xE2\x80\x8Bi cv aa", "> \xE2\x80\x8Bi cv aa"},
        {"em space between the words",
         "i\xE2\x80\x83"
         "cv aa",
         "> i\xE2\x80\x83"
         "cv aa"},
        {"i cv inside a sentence", "wifi cv link up", "wifi cv link up"},
        {"i cv inside a sentence after an escape", "\x1B[1mwifi cv link up", "?[1mwifi cv link up"},
        {"controls shown as placeholders, tab kept", "a\x1B[31mred\x7F\xC2\x85\x9B\r\tb", "a?[31mred????\tb"},
        {"empty lines", "\n\n", "\n\n"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(logCopyText(c.text), c.expected) << c.what;
}

} // namespace
