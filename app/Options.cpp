/*
 * Turns the command line and the captured environment into settings, and composes the usage,
 * version and hint texts. readOptions matches each word against the option table and stores
 * through the row's member pointer; readCommandLine then wipes the password from argv, settles the
 * output mode, answers help and version, fills gaps from the environment and checks the values.
 * parseArguments runs this first, then requires root, opens the result file and goes on to
 * prepareRun. A nonzero status ends the sequence at once, including the ones for help and version.
 */
#include "app/Options.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <sstream>
#include <vector>
#include <unistd.h>

#include "app/Signals.h"
#include "base/Status.h"
#include "app/Texts.h"
#include "app/Application.h"
#include "app/Console.h"
#include "protocol/PublicKeyPin.h"
#include "protocol/RuntimeVersions.h"
#include "update/SafeText.h"

namespace {

// The unused pointer stays null, so kind must be checked before either pointer is followed.
OptionRow valueRow(std::vector<std::string> forms, std::string cvSettings::*field)
{
    return OptionRow{std::move(forms), OptionKind::Value, field, nullptr};
}

OptionRow flagRow(std::vector<std::string> forms, bool cvSettings::*field)
{
    return OptionRow{std::move(forms), OptionKind::Flag, nullptr, field};
}

} // namespace

const std::vector<OptionRow>& optionTable()
{
    // Built on the first call and kept, so row pointers from findOption stay valid. Within a row
    // the order of forms matters: nearestOption suggests the first single-dash form that matches.
    static const std::vector<OptionRow> table = {
        valueRow({"-user", "/user", "--user", "-username", "/username", "--username"}, &cvSettings::userName),
        valueRow({"-passwd", "/passwd", "--passwd"}, &cvSettings::password),
        valueRow({"-version", "/version", "--version"}, &cvSettings::version),
        OptionRow{{"-help", "/help", "--help", "-h", "/h", "/?"}, OptionKind::Help, nullptr, &cvSettings::help},
        valueRow({"-temp", "/temp", "--temp"}, &cvSettings::tempValue),
        flagRow({"-d", "/d"}, &cvSettings::discoveryOnly),
        flagRow({"-f", "/f", "-force", "/force", "--force"}, &cvSettings::force),
        flagRow({"-SMPJTB", "/SMPJTB", "--SMPJTB"}, &cvSettings::deploymentMode),
        valueRow({"-file", "/file", "--file"}, &cvSettings::firmwareFile),
        valueRow({"-l", "/l", "-log", "/log", "--log", "/logdir", "-logdir", "--logdir"}, &cvSettings::logBase),
        valueRow({"-target", "/target", "--target"}, &cvSettings::target),
        flagRow({"-s", "/s", "-silent", "/silent", "--silent"}, &cvSettings::silent),
        flagRow({"-debug", "/debug", "--debug"}, &cvSettings::debug),
        flagRow({"--reboot", "-r", "/reboot", "/r"}, &cvSettings::reboot),
        valueRow({"-cacert", "/cacert", "--cacert"}, &cvSettings::caFile),
        flagRow({"-insecure", "/insecure", "--insecure"}, &cvSettings::insecure),
        valueRow({"-pinnedpubkey", "/pinnedpubkey", "--pinnedpubkey"}, &cvSettings::pinnedPublicKeys),
        flagRow({"-V", "/V"}, &cvSettings::showVersion),
        flagRow({"-check", "/check", "--check"}, &cvSettings::checkOnly),
        valueRow({"-json", "/json", "--json"}, &cvSettings::resultFile),
    };
    return table;
}

const OptionRow* findOption(const std::string& word)
{
    for (const OptionRow& row : optionTable())
        for (const std::string& form : row.forms)
            if (form == word)
                return &row;
    return nullptr;
}

bool isValidTarget(const std::string& target)
{
    // Longer names could not be a directory name, nor a host name.
    if (target.empty() || target.size() > NAME_MAX)
        return false;
    // Stays true only while nothing but dots has been seen, so "..." is refused along with "." and
    // "..".
    bool onlyDots = true;
    for (const char c : target) {
        // The ranges are spelled out so that the locale has no say. Slashes and spaces are
        // refused, while ':' and '%' let "fe80::1%eth0" through.
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '.' && c != '-' && c != ':' && c != '%')
            return false;
        if (c != '.')
            onlyDots = false;
    }
    // "." and ".." would name the log directory itself or its parent.
    return !onlyDots;
}

namespace {

void resetSettings(cvSettings& settings)
{
    settings.discoveryOnly = false;
    settings.userName.clear();
    settings.password.clear();
    settings.target.clear();
    settings.silent = false;
    settings.force = false;
    settings.deploymentMode = false;
    settings.help = false;
    settings.showVersion = false;
    settings.debug = false;
    settings.firmwareFile.clear();
    settings.tempValue.clear();
    // This field, the pins and the result file start with a marker, because later code compares
    // them with it instead of testing for emptiness.
    settings.version = VERSION_ABSENT;
    settings.reboot = false;
    settings.caFile.clear();
    settings.insecure = false;
    settings.pinnedPublicKeys = PINS_ABSENT;
    settings.checkOnly = false;
    settings.resultFile = VALUE_ABSENT;
}

// Reads the words into settings; 0 or STATUS_INVALID_PARAMETER. passwordWords receives the
// indexes of the words that became the password; badWord the index of the word at fault.
int readOptions(cvSettings& settings, int argc, char** argv, std::vector<int>& passwordWords, int& badWord)
{
    // The field waiting for its value, or null. With "-user -h bob" the help flag leaves it
    // waiting and bob becomes the user name; with "-user -s bob" the flag drops it and bob is the
    // word at fault.
    std::string cvSettings::*pending = nullptr;
    for (int i = 1; i < argc; ++i) {
        // The table is asked first, so a word that is itself an option form is not taken as a
        // value.
        const OptionRow* row = findOption(argv[i]);
        if (row != nullptr && row->kind == OptionKind::Value) {
            // A second value option replaces one still waiting: "-user -passwd x" sets only the
            // password.
            pending = row->text;
        } else if (row != nullptr && row->kind == OptionKind::Help) {
            settings.*(row->flag) = true; // a pending value slot stays pending
        } else if (row != nullptr) {
            settings.*(row->flag) = true;
            pending = nullptr;
        } else if (pending != nullptr) {
            // A repeated option overwrites the earlier value, but each password word is recorded,
            // so all of them get wiped.
            settings.*pending = argv[i];
            if (pending == &cvSettings::password)
                passwordWords.push_back(i);
            pending = nullptr;
        } else {
            badWord = i;
            return STATUS_INVALID_PARAMETER;
        }
        // A value option at the end of the line has no next word to fill it.
        if (i == argc - 1 && pending != nullptr) {
            badWord = i;
            return STATUS_INVALID_PARAMETER;
        }
    }
    return 0;
}

// The process list shows argv to every user: hide the password given there.
void wipeWords(char** argv, const std::vector<int>& indexes)
{
    // Overwrites in place and keeps the length; settings holds its own copy of the password by
    // now.
    for (const int i : indexes)
        std::memset(argv[i], 'x', std::strlen(argv[i]));
}

// Reduces a word to its bare lower-case name: "--Target=x" loses the dashes and everything from
// '=' on, leaving "target". A word made of dashes and slashes alone gives an empty name.
std::string lowerName(const std::string& word)
{
    const auto start = word.find_first_not_of("-/");
    if (start == std::string::npos)
        return std::string();
    // Without '=' the count is far too large, and substr stops at the end of the word.
    std::string name = word.substr(start, word.find('=', start) - start);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

} // namespace

std::string nearestOption(const std::string& word)
{
    const std::string name = lowerName(word);
    if (name.empty())
        return std::string();
    // Only single-dash forms are offered, so "/TARGET" and "--target=x" both lead to "-target".
    for (const OptionRow& row : optionTable())
        for (const std::string& form : row.forms)
            if (form[0] == '-' && form[1] != '-' && lowerName(form) == name)
                return form;
    return std::string();
}

std::string invalidWordHint(const std::string& word, bool valueMissing)
{
    // Here the word equals an option form, so it is printed as it is; an unknown word may hold
    // anything and goes through terminalText first.
    if (valueMissing)
        return word + " needs a value after it. " + cvText::SEE_USAGE;
    const std::string near = nearestOption(word);
    return "\"" + terminalText(word) + "\" is not an option" + (near.empty() ? "." : "; did you mean " + near + "?") +
           " " + cvText::SEE_USAGE;
}

// With source "-target" and value "a/b" the line starts with -target "a/b"; with an empty source
// it starts at the quoted value.
std::string unusableValueHint(const std::string& source, const std::string& value, const char* why)
{
    return (source.empty() ? "" : source + " ") + "\"" + terminalText(value) + "\" " + why + ". " + cvText::SEE_USAGE;
}

namespace {

// What is wrong with the first value that cannot be used, named with its option; empty when all can be.
std::string firstUnusableValue(const cvSettings& settings, bool targetFromEnvironment, std::vector<std::string>& pins)
{
    // The checks run in a fixed order and the first failure is the one reported, so the user sees
    // one problem at a time.
    if (settings.checkOnly && settings.discoveryOnly)
        return std::string(cvText::CHECK_WITH_DISCOVERY) + " " + cvText::SEE_USAGE;
    if (settings.resultFile != VALUE_ABSENT && !isValidResultPath(settings.resultFile))
        return unusableValueHint("-json", settings.resultFile, cvText::NOT_A_RESULT_PATH);
    // An empty target passes, because prepareRun can still ask for it.
    if (!settings.target.empty() && !isValidTarget(settings.target))
        return unusableValueHint(targetFromEnvironment ? "CV_ADDRESS" : "-target", settings.target,
                                 cvText::NOT_A_TARGET);
    if (settings.pinnedPublicKeys != PINS_ABSENT && !cvParsePins(settings.pinnedPublicKeys, pins))
        return unusableValueHint("-pinnedpubkey", settings.pinnedPublicKeys, cvText::NOT_PINS);
    return std::string();
}

// The command line wins: the environment counts only where the field is empty, so an option given
// an empty value is filled as if it were absent.
void fillFromEnvironment(std::string& field, const std::string& captured)
{
    if (field.empty() && !captured.empty())
        field = captured;
}

} // namespace

int cvUpgrade::readCommandLine(int argc, char** argv, bool& logGiven)
{
    resetSettings(settings);
    std::vector<int> passwordWords;
    int badWord = 0;
    const int status = readOptions(settings, argc, argv, passwordWords, badWord);
    // A word right after the password may be the rest of it: it is not shown.
    const bool afterPassword =
        std::find(passwordWords.begin(), passwordWords.end(), badWord - 1) != passwordWords.end();
    // The word at fault is a known option only when the line ended while a value was awaited; an
    // unknown word finds no row. Index 0 means no fault.
    const bool valueMissing = badWord > 0 && findOption(argv[badWord]) != nullptr;
    // For "-passwd my secret" the bad word is "secret", right after a password word, so the hint
    // names no word and only points to the usage.
    const std::string hint = badWord > 0 && (valueMissing || !afterPassword)
                                 ? invalidWordHint(argv[badWord], valueMissing)
                                 : std::string(cvText::SEE_USAGE);
    wipeWords(argv, passwordWords);

    // An empty value for the log option counts as not given, and the default base is then used.
    logGiven = !settings.logBase.empty();
    // Deliberate, and part of the program's contract: a "-version" value longer than four
    // characters loses its last one ("3.600" is read as "3.60", "3.61" stays as it is).
    if (settings.version != VERSION_ABSENT && settings.version.size() > 4)
        settings.version.pop_back();
    // Settled before the first message, even for an invalid line; flags read ahead of the bad word
    // still count.
    outputMode = outputModeFor(settings);
    if (quiet())
        settings.debug = false;

    if (status == STATUS_INVALID_PARAMETER) {
        printStatus(cvText::INVALID_PARAMETER, STATUS_INVALID_PARAMETER);
        out().hint(hint);
        return STATUS_INVALID_PARAMETER;
    }
    // Help comes before version, and both come before the value checks, so they work even beside
    // an unusable target.
    if (settings.help) {
        printUsage();
        return STATUS_NOTHING_TO_DO;
    }
    if (settings.showVersion) {
        printVersion();
        return STATUS_VERSION_SHOWN;
    }
    // Must be worked out before the target is filled, or the hint could not tell the variable from
    // the option.
    const bool targetFromEnvironment = settings.target.empty() && !environmentAddress.empty();
    fillFromEnvironment(settings.target, environmentAddress);
    fillFromEnvironment(settings.userName, environmentUserName);
    fillFromEnvironment(settings.password, environmentPassword);
    // The parsed pins are dropped on return; here only whether they parse matters.
    std::vector<std::string> pins;
    const std::string unusable = firstUnusableValue(settings, targetFromEnvironment, pins);
    if (!unusable.empty()) {
        printStatus(cvText::INVALID_PARAMETER, STATUS_INVALID_PARAMETER);
        out().hint(unusable);
        return STATUS_INVALID_PARAMETER;
    }
    return 0;
}

int cvUpgrade::parseArguments(int argc, char** argv)
{
    bool logGiven = false;
    if (const int status = readCommandLine(argc, argv, logGiven))
        return status;
    // Checked after the command line, so help and version need no root.
    if (!isRootUser()) {
        printStatus(cvText::NOT_ROOT, STATUS_NOT_ROOT);
        return STATUS_NOT_ROOT;
    }
    // Refused before anything is asked or done, as no document could tell the outcome.
    if (settings.resultFile != VALUE_ABSENT && !resultFile.open(settings.resultFile)) {
        printStatus(statusMessage(STATUS_RESULT_FILE, settings.resultFile), STATUS_RESULT_FILE);
        return STATUS_RESULT_FILE;
    }
    noteRunProgress();
    return prepareRun(logGiven);
}

namespace {

constexpr std::size_t OPTION_COLUMN = 36;
constexpr std::size_t USAGE_WIDTH = 80;

// Pads the option to column 36: "{-user, --user} <username>" has 26 characters and gets 10 spaces.
// An option of 36 or more is followed directly by its description.
std::string usageRow(const std::string& option, const std::string& description)
{
    std::string row = option;
    if (row.size() < OPTION_COLUMN)
        row.append(OPTION_COLUMN - row.size(), ' ');
    return row + description;
}

std::string logDirectoryHelp()
{
    // The leading spaces put the default path under the description column.
    return std::string(cvText::HELP_LOG) + std::string(OPTION_COLUMN, ' ') + cvText::DEFAULT_LOG_BASE +
           cvText::LOG_SUBDIRECTORIES + "/<cvNetAddress>/" + cvText::LOG_FILE_NAME;
}

// A row of the lines after the specified ones: the description wrapped at
// word boundaries under its column, so that no line exceeds USAGE_WIDTH; an
// option too wide for its column puts the description below it.
std::string wrappedRow(const std::string& option, const std::string& description)
{
    std::string text;
    std::string line = option;
    // An option of exactly 36 characters also gets its own line, as no space would be left before
    // the description. Clearing the line also keeps the subtraction below from going under zero.
    if (line.size() >= OPTION_COLUMN) {
        text = line + "\n";
        line.clear();
    }
    line.append(OPTION_COLUMN - line.size(), ' ');
    bool lineHasWord = false;
    std::istringstream words(description);
    for (std::string word; words >> word;) {
        // The 1 is the joining space: a line of 70 takes a word of 9 and reaches 80, while a word
        // of 10 starts a new line. The first word is never moved, which avoids a line of spaces
        // alone.
        if (lineHasWord && line.size() + 1 + word.size() > USAGE_WIDTH) {
            text += line + "\n";
            line = std::string(OPTION_COLUMN, ' ');
            lineHasWord = false;
        }
        line += (lineHasWord ? " " : "") + word;
        lineHasWord = true;
    }
    return text + line + "\n";
}

} // namespace

std::string usageText()
{
    // The rows from user to help are joined as they stand; the ones from the two tables are
    // wrapped.
    std::string text = std::string("\n") + cvText::BANNER + "\n" + cvText::COPYRIGHT + "\n\n" + cvText::USAGE + "\n\n" +
                       cvText::OPTIONS + "\n";
    text += usageRow("{-user, --user} <username>", cvText::HELP_USER) + "\n";
    text += usageRow("{-passwd, --passwd} <password>", cvText::HELP_PASSWD) + "\n";
    text += usageRow("{-target, --target} <cvNetAddress>", cvText::HELP_TARGET) + "\n";
    text += usageRow("{-s, -silent, --silent}", cvText::HELP_SILENT) + "\n";
    text += usageRow("{-f, -force, --force}", cvText::HELP_FORCE) + "\n";
    text += usageRow("{-l, -log, --log, -logdir} <logDir>", logDirectoryHelp()) + "\n";
    text += usageRow("{-h, -help, --help}", cvText::HELP_HELP) + "\n";
    for (const cvText::cvUsageRow& row : cvText::MORE_OPTIONS)
        text += wrappedRow(row.option, row.description);
    text += std::string("\n") + cvText::ENVIRONMENT + "\n";
    for (const cvText::cvUsageRow& row : cvText::ENVIRONMENT_ROWS)
        text += wrappedRow(row.option, row.description);
    return text + "\n" + cvText::SEE_MANUAL;
}

void cvUpgrade::printUsage()
{
    // Adds the closing newlines that usageText leaves out.
    if (!quiet())
        printText(usageText() + "\n\n");
}

std::string versionText()
{
    return std::string(cvText::PROGRAM_VERSION) + "\n" + cvSoapRuntimeVersion() + "\n" + cvTlsLibraryVersion() + "\n";
}

void cvUpgrade::printVersion()
{
    if (!quiet())
        printText(versionText());
}

bool isRootUser()
{
    // This is the real user ID, so an effective ID of root alone is not enough.
    return getuid() == 0;
}
