/*
 * Checks how cvUpgrade::readCommandLine turns words and environment values into settings, a status
 * and console text. Most cases run through expectCases, which parses a word list with a new
 * cvUpgrade and compares the status and the one-line text made by describe. Status 0 lets the run
 * go on, 4140 is a bad command line, 4021 is help and 4023 the version display. Separate tests
 * look at the console output, the wiping of passwords, the usage text and isValidTarget.
 */
#include <gtest/gtest.h>
#include <climits>
#include <cstdlib>

#include "support/TestSupport.h"
#include "app/Application.h"
#include "app/Options.h"
#include "base/Status.h"
#include "support/OptionDocuments.h"
#include "support/ExpectedTexts.h"

#include <openssl/crypto.h>
#include <set>
#include <sstream>

#include "stdsoap2.h"

namespace {

const std::string PIN = "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
const std::string OTHER_PIN = "sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";

// The settings that differ from their defaults, in a fixed order.
std::string describe(const cvSettings& s)
{
    // Values come first and flags after them, whatever the order on the command line: "-d -f -file
    // fw.bin" reads "file=fw.bin d force".
    std::string d;
    // An empty value is left out, so an option given with "" looks like one not given, and the
    // status has to tell them apart.
    auto text = [&d](const char* name, const std::string& value) {
        if (!value.empty())
            d += std::string(d.empty() ? "" : " ") + name + "=" + value;
    };
    auto flag = [&d](const char* name, bool value) {
        if (value)
            d += std::string(d.empty() ? "" : " ") + name;
    };
    text("user", s.userName);
    text("passwd", s.password);
    text("target", s.target);
    text("file", s.firmwareFile);
    text("log", s.logBase);
    text("temp", s.tempValue);
    text("cacert", s.caFile);
    // These three settings start with a marker for "not given" that differs from an empty value.
    // Without the comparison the marker could show up in each description.
    if (s.version != VERSION_ABSENT)
        text("version", s.version);
    if (s.pinnedPublicKeys != PINS_ABSENT)
        text("pinnedpubkey", s.pinnedPublicKeys);
    if (s.resultFile != VALUE_ABSENT)
        text("json", s.resultFile);
    flag("d", s.discoveryOnly);
    flag("silent", s.silent);
    flag("force", s.force);
    flag("SMPJTB", s.deploymentMode);
    flag("help", s.help);
    flag("V", s.showVersion);
    flag("debug", s.debug);
    flag("reboot", s.reboot);
    flag("insecure", s.insecure);
    flag("check", s.checkOnly);
    return d;
}

// The settings text is compared for failed parses too, so a case also fixes how far the parse got
// before it stopped.
struct ParseCase {
    std::vector<std::string> words;
    int status;
    std::string settings;
};

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // cvUpgrade reads these when it is constructed, so they have to be gone before a test
        // creates one. This also clears what an earlier test of this fixture has set.
        for (const char* name : {"CV_ADDRESS", "CV_USERNAME", "CV_PASSWORD"})
            unsetenv(name);
    }

    // Parses quietly (console output is checked by its own tests).
    int parse(cvUpgrade& app, const std::vector<std::string>& words, bool& logGiven)
    {
        // A modifiable copy of the words, because the parser overwrites passwords in place.
        ArgumentVector args(words);
        ::testing::internal::CaptureStdout();
        const int status = app.readCommandLine(args.argc(), args.argv(), logGiven);
        ::testing::internal::GetCapturedStdout();
        return status;
    }

    void expectCases(const std::vector<ParseCase>& cases)
    {
        for (const ParseCase& c : cases) {
            // A new app for each case, so that no case depends on the one before.
            cvUpgrade app;
            bool logGiven = false;
            const int status = parse(app, c.words, logGiven);
            std::string line;
            for (const std::string& w : c.words)
                line += w + " ";
            EXPECT_EQ(status, c.status) << line;
            EXPECT_EQ(describe(app.settings), c.settings) << line;
        }
    }
};

TEST_F(CommandLine, EveryFormOfEveryOption)
{
    std::vector<ParseCase> cases;
    auto value = [&cases](std::vector<std::string> forms, const std::string& name) {
        // "v1" meets the rules of each option it is tried with: it is a valid target, a usable
        // file name and short enough to stay uncut as a version.
        for (const std::string& form : forms)
            cases.push_back({{form, "v1"}, 0, name + "=v1"});
    };
    auto flag = [&cases](std::vector<std::string> forms, const std::string& name) {
        for (const std::string& form : forms)
            cases.push_back({{form}, 0, name});
    };
    value({"-user", "/user", "--user", "-username", "/username", "--username"}, "user");
    value({"-passwd", "/passwd", "--passwd"}, "passwd");
    value({"-version", "/version", "--version"}, "version");
    value({"-temp", "/temp", "--temp"}, "temp");
    value({"-file", "/file", "--file"}, "file");
    value({"-l", "/l", "-log", "/log", "--log", "/logdir", "-logdir", "--logdir"}, "log");
    value({"-target", "/target", "--target"}, "target");
    value({"-cacert", "/cacert", "--cacert"}, "cacert");
    value({"-json", "/json", "--json"}, "json");
    // "v1" is not a pin and would be refused, so these forms get a real one.
    for (const std::string form : {"-pinnedpubkey", "/pinnedpubkey", "--pinnedpubkey"})
        cases.push_back({{form, PIN}, 0, "pinnedpubkey=" + PIN});
    flag({"-d", "/d"}, "d");
    flag({"-f", "/f", "-force", "/force", "--force"}, "force");
    flag({"-SMPJTB", "/SMPJTB", "--SMPJTB"}, "SMPJTB");
    flag({"-s", "/s", "-silent", "/silent", "--silent"}, "silent");
    flag({"-debug", "/debug", "--debug"}, "debug");
    flag({"--reboot", "-r", "/reboot", "/r"}, "reboot");
    flag({"-insecure", "/insecure", "--insecure"}, "insecure");
    // The version and help forms set their flag but end the run with a status of their own, so the
    // flag helper, which expects 0, does not fit.
    for (const std::string form : {"-V", "/V"})
        cases.push_back({{form}, 4023, "V"});
    flag({"-check", "/check", "--check"}, "check");
    for (const std::string form : {"-help", "/help", "--help", "-h", "/h", "/?"})
        cases.push_back({{form}, 4021, "help"});
    expectCases(cases);
}

TEST_F(CommandLine, WordsThatAreNoOptionsEndTheParse)
{
    std::vector<ParseCase> cases;
    // Case counts, as -USER and -S show, and the one-letter flags take no double dash. The reboot
    // option has --reboot, -r, /reboot and /r but not -reboot. A bare word, a lone dash and an
    // empty word are refused too, with nothing set.
    for (const std::string word : {"-USER", "-reboot", "--d", "--s", "--f", "--r", "--h", "-S", "user", "-", ""})
        cases.push_back({{word}, 4140, ""});
    expectCases(cases);
}

TEST_F(CommandLine, ValueSlotRules)
{
    // An option that takes a value waits for the next word that is no option: in "-user -h alice"
    // the flag is handled and alice still becomes the user. Another value option takes over the
    // wait, so "-user -passwd word" sets just the password. A value option as the last word is an
    // error, while "-user -s" passes with no user set. A repeated option keeps its last value, and
    // a second plain word has nowhere to go. The parse stops at the first bad word, so in "bogus
    // -h" help is never reached.
    expectCases({
        {{}, 0, ""},
        {{"-user", "alice", "-passwd", "pw", "-target", "10.0.0.5"}, 0, "user=alice passwd=pw target=10.0.0.5"},
        {{"-user"}, 4140, ""},
        {{"-s", "-passwd"}, 4140, "silent"},
        {{"-user", "-passwd", "word"}, 0, "passwd=word"},
        {{"-user", "-s"}, 0, "silent"},
        {{"-user", "-h", "alice"}, 4021, "user=alice help"},
        {{"-user", "-h"}, 4140, "help"},
        {{"-user", "a", "-user", "b"}, 0, "user=b"},
        {{"-user", "a", "b"}, 4140, "user=a"},
        {{"bogus", "-h"}, 4140, ""},
        {{"-h", "bogus"}, 4140, "help"},
        {{"-temp", "t", "--reboot", "-d", "-f", "-file", "fw.bin"}, 0, "file=fw.bin temp=t d force reboot"},
        {{"-cacert", "/etc/ca.pem", "-insecure"}, 0, "cacert=/etc/ca.pem insecure"},
    });
}

// A pin the program could never match would make every connection fail: the
// value is refused as a bad command line instead (the checks of the pin
// syntax itself are the pin parser's own tests).
TEST_F(CommandLine, PinnedPublicKeyValues)
{
    // substr(8) drops "sha256//", leaving the bare base64 text, which is no pin. A semicolon
    // separates pins and may not end the list. Refused values stay in the settings, which lets the
    // error message quote them.
    expectCases({
        {{"-pinnedpubkey", PIN + ";" + OTHER_PIN}, 0, "pinnedpubkey=" + PIN + ";" + OTHER_PIN},
        {{"-pinnedpubkey", PIN, "-insecure"}, 0, "pinnedpubkey=" + PIN + " insecure"},
        {{"-pinnedpubkey", ""}, 4140, ""},
        {{"-pinnedpubkey", "sha256//"}, 4140, "pinnedpubkey=sha256//"},
        {{"-pinnedpubkey", PIN.substr(8)}, 4140, "pinnedpubkey=" + PIN.substr(8)},
        {{"-pinnedpubkey", PIN + ";"}, 4140, "pinnedpubkey=" + PIN + ";"},
        {{"-pinnedpubkey"}, 4140, ""},
    });
}

// A check run plans an update, which "-d" never makes.
TEST_F(CommandLine, CheckRunIsNoDiscoveryRun)
{
    // The conflict does not depend on the order or spelling of the two, and both flags remain set
    // afterwards.
    expectCases({
        {{"-check", "-file", "fw.bin"}, 0, "file=fw.bin check"},
        {{"-check", "-d"}, 4140, "d check"},
        {{"/d", "--check"}, 4140, "d check"},
    });
}

// The path is shown, logged and written to: refused unless it ends in a usable file name.
TEST_F(CommandLine, ResultFileMustNameAFile)
{
    // NAME_MAX is 255 on Linux, so this name has 243 characters. The limit applies to the last
    // path component: "./" in front does not count, and one more character is refused.
    const std::string longest(NAME_MAX - 12, 'r');
    // A newline in the path could start a line of its own in the log, made to look like a status
    // line, and an escape character could steer the terminal, so control characters are refused.
    // "/tmp/.." and "." name directories.
    expectCases({
        {{"-json", "result.json"}, 0, "json=result.json"},
        {{"-json", "/tmp/out/r.json", "-d"}, 0, "json=/tmp/out/r.json d"},
        {{"-json", "./" + longest}, 0, "json=./" + longest},
        {{"-json", "./" + longest + "r"}, 4140, "json=./" + longest + "r"},
        {{"-json", ""}, 4140, ""},
        {{"-json", "/tmp/out/"}, 4140, "json=/tmp/out/"},
        {{"-json", "/tmp/.."}, 4140, "json=/tmp/.."},
        {{"-json", "."}, 4140, "json=."},
        {{"-json", "r.json\nROLLKIT_CV_ERR:4020:done"}, 4140, "json=r.json\nROLLKIT_CV_ERR:4020:done"},
        {{"-json", std::string("r\x1b[2J.json")}, 4140, "json=r\x1b[2J.json"},
        {{"-json"}, 4140, ""},
    });
}

TEST_F(CommandLine, PostProcessing)
{
    // A version is cut to its first four characters, so 3.601 becomes 3.60 and 12345 becomes 1234,
    // while shorter ones stay as they are. Debug is dropped when -s or -SMPJTB is given, whether
    // it comes before or after it.
    expectCases({
        {{"-version", "3.601"}, 0, "version=3.60"},
        {{"-version", "3.6"}, 0, "version=3.6"},
        {{"-version", "3.60"}, 0, "version=3.60"},
        {{"-version", "12345"}, 0, "version=1234"},
        {{"-debug"}, 0, "debug"},
        {{"-s", "-debug"}, 0, "silent"},
        {{"-debug", "-SMPJTB"}, 0, "SMPJTB"},
    });
}

TEST_F(CommandLine, TargetMustBeAnAddressOrHostName)
{
    // The target becomes a directory name on the log path, where "../etc" would lead out of the
    // log directory. A zone such as %eth0 is part of an address and is taken; a trailing newline
    // is not.
    expectCases({
        {{"-target", "fe80::1%eth0"}, 0, "target=fe80::1%eth0"},
        {{"-target", "cv-1.example.com"}, 0, "target=cv-1.example.com"},
        {{"-target", "../etc"}, 4140, "target=../etc"},
        {{"-target", ".."}, 4140, "target=.."},
        {{"-target", "a/b"}, 4140, "target=a/b"},
        {{"-target", "10.0.0.5\n"}, 4140, "target=10.0.0.5\n"},
    });
}

TEST_F(CommandLine, LogGivenOnlyWithALogDirectory)
{
    cvUpgrade app;
    // Starts as true, so the first parse has to write false and not merely leave it alone.
    bool logGiven = true;
    EXPECT_EQ(parse(app, {"-target", "10.0.0.5"}, logGiven), 0);
    EXPECT_FALSE(logGiven);
    EXPECT_EQ(parse(app, {"-logdir", "/tmp/logs"}, logGiven), 0);
    EXPECT_TRUE(logGiven);
    EXPECT_EQ(app.settings.logBase, "/tmp/logs");
    EXPECT_EQ(app.settings.logPath, "") << "no log file before the directory is prepared";
}

TEST_F(CommandLine, EnvironmentFillsOnlyEmptyFields)
{
    setenv("CV_ADDRESS", "10.1.1.1", 1);
    setenv("CV_USERNAME", "envuser", 1);
    // An empty variable counts as not set: no password shows up below.
    setenv("CV_PASSWORD", "", 1);
    cvUpgrade app;
    bool logGiven = false;
    EXPECT_EQ(parse(app, {"-user", "cmduser"}, logGiven), 0);
    EXPECT_EQ(describe(app.settings), "user=cmduser target=10.1.1.1");

    // Captured at construction: later changes do not count.
    setenv("CV_PASSWORD", "late", 1);
    // The second parse names no user, so envuser fills the field: the cmduser of the first parse
    // is not carried over.
    EXPECT_EQ(parse(app, {}, logGiven), 0);
    EXPECT_EQ(describe(app.settings), "user=envuser target=10.1.1.1");
}

TEST_F(CommandLine, InvalidTargetFromTheEnvironmentIsRefused)
{
    setenv("CV_ADDRESS", "/etc", 1);
    cvUpgrade app;
    bool logGiven = false;
    // A target from the environment goes through the same check as one given with -target.
    EXPECT_EQ(parse(app, {"-user", "u"}, logGiven), 4140);
}

TEST_F(CommandLine, PasswordIsWipedFromTheArguments)
{
    // The flag between -passwd and its value shows that the wipe follows the word really taken as
    // the password, not just the next one.
    ArgumentVector args({"-user", "alice", "-passwd", "-h", "s3cret", "-passwd", "again"});
    cvUpgrade app;
    bool logGiven = false;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(app.readCommandLine(args.argc(), args.argv(), logGiven), 4021);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(app.settings.password, "again");
    EXPECT_EQ(args.word(2), "alice");
    // Each password is overwritten by as many x as it had characters, 6 and 5 here, because the
    // memory of an argument cannot grow. Other users may read a process's arguments in a process
    // listing. The first password is wiped too, although the second replaces it.
    EXPECT_EQ(args.word(5), "xxxxxx");
    EXPECT_EQ(args.word(7), "xxxxx");
}

TEST_F(CommandLine, ErrorsOnTheConsoleUnlessQuiet)
{
    const std::string& invalid = expected::INVALID_COMMAND_LINE;
    // The specified error line, then one line naming the word or the value at fault (interactive mode only).
    const std::string see = " See cvupgrade -h.\n\n";
    // Rows compare the whole output, so an extra or missing line fails. The address has a default,
    // which lets rows without one leave it out.
    const struct {
        std::vector<std::string> words;
        std::string output;
        std::string environmentAddress{};
    } cases[] = {
        {{"bogus"}, invalid + "\"bogus\"" + expected::NOT_AN_OPTION},
        {{"-user"}, invalid + "-user" + expected::NEEDS_A_VALUE},
        {{"--d"}, invalid + "\"--d\" is not an option; did you mean -d? See cvupgrade -h.\n\n"},
        {{"-Target", "x"}, invalid + "\"-Target\" is not an option; did you mean -target? See cvupgrade -h.\n\n"},
        {{"--target=127.0.9.1"},
         invalid + "\"--target=127.0.9.1\" is not an option; did you mean -target? See cvupgrade -h.\n\n"},
        {{"-passwd", "two", "words"}, invalid + "See cvupgrade -h.\n\n"},
        {{"-target", "a/b"}, invalid + "-target \"a/b\"" + expected::NOT_A_TARGET},
        {{"-user", "u"}, invalid + "CV_ADDRESS \"..\"" + expected::NOT_A_TARGET, ".."},
        {{"-target", "10.0.0.1", "-json", "/tmp/results/"},
         invalid +
             "-json \"/tmp/results/\" cannot name the result document (a path that ends in a file name, no "
             "control characters)." +
             see},
        {{"-target", "10.0.0.1", "-pinnedpubkey", "sha256//abc;\x1b[2J"},
         invalid + "-pinnedpubkey \"sha256//abc;?[2J\"" + expected::NOT_PINS},
        {{"-check", "-d"}, invalid + "-check plans an update, which -d never makes: give one of them." + see},
        {{"-s", "-check", "-d"}, ""},
        {{"-s", "bogus"}, ""},
        {{"-SMPJTB", "-user"}, ""},
        {{"-s", "-h"}, ""},
    };
    for (const auto& c : cases) {
        cvUpgrade app;
        // Replaces the address taken from the environment at construction, so no variable has to
        // be set and cleared again.
        app.environmentAddress = c.environmentAddress;
        bool logGiven = false;
        ArgumentVector args(c.words);
        ::testing::internal::CaptureStdout();
        app.readCommandLine(args.argc(), args.argv(), logGiven);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output) << c.words[0];
    }
}

TEST_F(CommandLine, UsageText)
{
    cvUpgrade app;
    bool logGiven = false;
    ArgumentVector args({"-h"});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(app.readCommandLine(args.argc(), args.argv(), logGiven), 4021);
    const std::string usage = ::testing::internal::GetCapturedStdout();
    // Descriptions start after 36 characters; the continuation line needs the same indent.
    const std::string pad(36, ' ');
    const std::string fixed =
        expected::BANNER + expected::USAGE_HEAD +
        "{-user, --user} <username>          User name of the CV administrator.\n"
        "{-passwd, --passwd} <password>      Password for the specified user name.\n"
        "{-target, --target} <cvNetAddress>  Network address of the target CV.\n"
        "{-s, -silent, --silent}             Silent mode. No installation progress information will be printed "
        "out.\n"
        "{-f, -force, --force}               Force mode. It will force to downgrade or rewrite.\n"
        "{-l, -log, --log, -logdir} <logDir> Log directory name. If not specified, log will be stored in:\n" +
        pad + "/var/qz/log/<cvNetAddress>/cv.log\n" + "{-h, -help, --help}                 This help.\n";
    // Fatal, because the rest is cut out by length and means nothing if the start differs.
    ASSERT_EQ(usage.substr(0, fixed.size()), fixed);
    const std::string rest = usage.substr(fixed.size());
    EXPECT_NE(rest.find("\nENVIRONMENT:\nCV_ADDRESS "), std::string::npos) << rest;
    EXPECT_NE(rest.find("\nCV_USERNAME "), std::string::npos) << rest;
    EXPECT_NE(rest.find("\nCV_PASSWORD "), std::string::npos) << rest;
    EXPECT_EQ(rest.substr(rest.size() - expected::USAGE_END.size()), expected::USAGE_END);

    std::istringstream lines(rest);
    std::string optionColumns;
    for (std::string line; std::getline(lines, line);) {
        // The limit holds for the rest alone; the fixed part above has longer lines.
        EXPECT_LE(line.size(), 80u) << line;
        // Taking the first 36 characters keeps an option that is merely mentioned in a description
        // from counting as listed.
        optionColumns += line.substr(0, 36) + "\n";
    }
    // Every option the parser knows is named in the option columns, and nothing else is.
    const std::set<std::string> named = optionWords(fixed + optionColumns);
    for (const OptionRow& row : optionTable()) {
        bool listed = false;
        // One form per option is enough, so the usage text need not repeat the slash forms.
        for (const std::string& form : row.forms)
            listed = listed || named.count(form) > 0;
        EXPECT_TRUE(listed) << "no usage row for " << row.forms.front();
    }
    for (const std::string& word : named)
        EXPECT_NE(findOption(word), nullptr) << word;
}

TEST_F(CommandLine, VersionFlagPrintsTheRuntimeVersions)
{
    for (const std::vector<std::string>& words : {std::vector<std::string>{"-V"}, {"/V"}, {"-V", "-user", "bob"}}) {
        cvUpgrade app;
        bool logGiven = false;
        ArgumentVector args(words);
        ::testing::internal::CaptureStdout();
        const int status = app.readCommandLine(args.argc(), args.argv(), logGiven);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 4023) << words.front();
        EXPECT_EQ(exitStatusFor(status), 0);
        // The last three digits of GSOAP_VERSION are the release, so 208123 would print as
        // 2.8.123. OpenSSL_version asks the library loaded at run time, not the headers used to
        // build.
        EXPECT_EQ(printed, "cvupgrade 1.0.10\ngSOAP 2.8." + std::to_string(GSOAP_VERSION % 1000) + "\n" +
                               OpenSSL_version(OPENSSL_VERSION) + "\n")
            << words.front();
    }
    // Forms not in the table stay words of their own.
    for (const std::string word : {"--V", "-v", "--version-info"}) {
        cvUpgrade app;
        bool logGiven = false;
        ArgumentVector args({word});
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(app.readCommandLine(args.argc(), args.argv(), logGiven), 4140) << word;
        ::testing::internal::GetCapturedStdout();
    }
}

} // namespace

namespace {

TEST(TargetName, AcceptsAddressesAndHostNamesOnly)
{
    // A name made of dots alone is refused because "." and ".." are directories, while "...x" has
    // another character and passes. The length limit is 255. The case with a zero byte gives its
    // length explicitly, or the string would end at that byte and become the valid name "a".
    // Underscores, brackets and bytes outside ASCII are refused as well.
    const struct {
        std::string target;
        bool valid;
    } cases[] = {
        {"10.0.0.5", true},
        {"::1", true},
        {"fe80::1%eth0", true},
        {"cv-a.example.com", true},
        {"CV1", true},
        {"...x", true},
        {"", false},
        {".", false},
        {"..", false},
        {"...", false},
        {"../x", false},
        {"a/b", false},
        {"/", false},
        {"a b", false},
        {"a\tb", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {"host_name", false},
        {"[::1]", false},
        {"\x7f", false},
        {"\xc3\xa9", false},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidTarget(c.target), c.valid) << c.target;
}

} // namespace
