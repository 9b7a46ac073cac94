#include "app/Prompts.h"

#include <cctype>
#include <new>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "app/Console.h"
#include "app/Signals.h"
#include "base/Status.h"
#include "app/Texts.h"
#include "app/Application.h"
#include "app/Options.h"

namespace {

termios rawSettings(termios settings)
{
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    settings.c_cflag |= CS8;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

bool readByte(unsigned char& byte)
{
    return read(STDIN_FILENO, &byte, 1) == 1;
}

bool writeByte(char byte)
{
    return write(STDOUT_FILENO, &byte, 1) == 1;
}

// Whether a byte arrives within the wait: the rest of an escape sequence
// follows its first byte at once, a key typed by hand does not.
bool inputWithin(int milliseconds)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(STDIN_FILENO, &set);
    timeval wait{0, milliseconds * 1000};
    return select(STDIN_FILENO + 1, &set, nullptr, nullptr, &wait) > 0;
}

constexpr int SEQUENCE_WAIT_MS = 50;

// What the rest of an escape sequence left over.
enum class Leftover { None, Byte, Failed };

// Reads the rest of an escape sequence (arrow and function keys, Alt with a
// key) by its structure, so that keys typed or pasted right after it are
// kept: CSI ("ESC [", parameters, a final byte 0x40-0x7E), SS3 ("ESC O" and
// one byte) or ESC with one printable key. A control byte that breaks off the
// sequence is left in byte for the line to handle (Enter right after ESC).
Leftover swallowEscapeSequence(unsigned char& byte)
{
    const auto next = [&byte] { return inputWithin(SEQUENCE_WAIT_MS) ? (readByte(byte) ? 1 : -1) : 0; };
    int got = next();
    if (got <= 0)
        return got < 0 ? Leftover::Failed : Leftover::None;
    const unsigned char introducer = byte;
    if (introducer == '[' || introducer == 'O') {
        while ((got = next()) > 0) {
            if (byte >= 0x40 && byte <= 0x7e)
                return Leftover::None;
            if (byte < 0x20 || introducer == 'O')
                break;
        }
        if (got <= 0)
            return got < 0 ? Leftover::Failed : Leftover::None;
    }
    return byte < 0x20 || byte == 0x7f ? Leftover::Byte : Leftover::None;
}

bool eraseLastCharacter(std::string& out)
{
    if (!writeByte('\b') || !writeByte(' ') || !writeByte('\b'))
        return false;
    out.pop_back();
    tcdrain(STDIN_FILENO);
    return true;
}

enum : unsigned char {
    KEY_CTRL_C = 3,
    KEY_CTRL_D = 4,
    KEY_BACKSPACE = 8, // Ctrl-H
    KEY_LINE_FEED = 10,
    KEY_RETURN = 13,
    KEY_CTRL_U = 21,
    KEY_ESCAPE = 27,
    KEY_DELETE = 127,
};

// Reads until Enter (carriage return or line feed, as automation sends it);
// TERMINAL_LINE_READ, TERMINAL_FAILED or TERMINAL_CANCELLED. Ctrl-D on an
// empty line is an empty answer; Ctrl-U erases the whole line.
int readRawLine(std::string& out, char mask)
{
    unsigned char byte = 0;
    bool leftover = false;
    for (;;) {
        if (!leftover && !readByte(byte))
            return TERMINAL_FAILED;
        leftover = false;
        if (byte == KEY_CTRL_C)
            return TERMINAL_CANCELLED;
        if (byte == KEY_RETURN || byte == KEY_LINE_FEED || (byte == KEY_CTRL_D && out.empty()))
            return TERMINAL_LINE_READ;
        if (byte == KEY_ESCAPE) {
            const Leftover rest = swallowEscapeSequence(byte);
            if (rest == Leftover::Failed)
                return TERMINAL_FAILED;
            leftover = rest == Leftover::Byte;
        } else if (byte == KEY_DELETE || byte == KEY_BACKSPACE || byte == KEY_CTRL_U) {
            do {
                if (!out.empty() && !eraseLastCharacter(out))
                    return TERMINAL_FAILED;
            } while (byte == KEY_CTRL_U && !out.empty());
        } else if (byte >= 32) {
            out.push_back(static_cast<char>(byte));
            if (!writeByte(mask != '\0' ? mask : static_cast<char>(byte)))
                return TERMINAL_FAILED;
        }
    }
}

} // namespace

int readTerminalLine(std::string& out, char mask)
{
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
        return TERMINAL_FAILED;
    cvInterrupt::promptStarted(saved);
    const termios raw = rawSettings(saved);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        cvInterrupt::promptEnded();
        return TERMINAL_FAILED;
    }
    out.clear();
    int result = readRawLine(out, mask);
    const bool restored = tcsetattr(STDIN_FILENO, TCSANOW, &saved) == 0;
    cvInterrupt::promptEnded();
    if (!restored)
        return TERMINAL_FAILED;
    if (out.empty())
        result = TERMINAL_CANCELLED;
    return result;
}

namespace {

bool confirms(std::string answer)
{
    for (char& c : answer)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return answer == "Y" || answer == "YES";
}

} // namespace

int cvUpgrade::askYesNo(const std::string& question)
{
    printText(question + "? (yes/no) ");
    std::string answer;
    const int result = readTerminalLine(answer, '\0');
    printText("\n");
    if (result == TERMINAL_FAILED) {
        reportStatus(cvText::TERMINAL_ERROR, STATUS_OTHER_FAILURE);
        return STATUS_OTHER_FAILURE;
    }
    if (result == TERMINAL_CANCELLED || !confirms(answer)) {
        reportStatus("", STATUS_CANCELLED);
        return STATUS_CANCELLED;
    }
    return 0;
}

namespace {

// Prints the prompt and reads the answer; 0, or a cancellation or terminal failure already reported.
int askFor(cvUpgrade& app, const char* prompt, std::string& answer, char mask)
{
    printText(prompt);
    const int result = readTerminalLine(answer, mask);
    printText("\n");
    if (result == TERMINAL_LINE_READ)
        return 0;
    if (result == TERMINAL_CANCELLED) {
        app.reportStatus("", STATUS_CANCELLED);
        return STATUS_CANCELLED;
    }
    app.reportStatus(cvText::TERMINAL_ERROR, STATUS_OTHER_FAILURE);
    app.out().hint(cvText::NO_TERMINAL_HINT);
    return STATUS_OTHER_FAILURE;
}

// An empty value is asked for once, or refused with silentMessage in silent or deployment mode.
int fillMissing(cvUpgrade& app, std::string& value, const char* silentMessage, const char* prompt, char mask)
{
    if (!value.empty())
        return 0;
    if (app.quiet()) {
        app.reportStatus(silentMessage, STATUS_INVALID_PARAMETER);
        return STATUS_INVALID_PARAMETER;
    }
    return askFor(app, prompt, value, mask);
}

// The target names the log directory, so it is asked for, and checked, before the log exists.
int askForTarget(cvUpgrade& app)
{
    if (app.quiet())
        return STATUS_NO_TARGET;
    if (const int status = askFor(app, cvText::PROMPT_ADDRESS, app.settings.target, '\0'))
        return status;
    if (!isValidTarget(app.settings.target)) {
        app.printStatus(cvText::INVALID_PARAMETER, STATUS_INVALID_PARAMETER);
        app.out().hint(unusableValueHint("", app.settings.target, cvText::NOT_A_TARGET));
        return STATUS_INVALID_PARAMETER;
    }
    return 0;
}

// Prepares the log directory and writes the start-of-run lines; a failure is shown on the console only.
int startLog(cvUpgrade& app, bool logGiven)
{
    int status = app.prepareLogDirectory(logGiven);
    if (status == 0) {
        app.logUnstamped("\n");
        status = app.logLine(cvText::SESSION_STARTED);
    }
    if (status != 0) {
        // The directory that could not be made, or the log file that could not be written.
        const std::string& where = app.settings.logPath.empty() ? app.settings.logDirectory : app.settings.logPath;
        app.printStatus(std::string(cvText::LOG_FILE_ERROR) + " in " + where, status);
        app.hintFileFailure();
        return status;
    }
    // With pins the controller's key is still checked on every connection.
    if (app.settings.insecure)
        app.logLine(app.settings.pinnedPublicKeys != PINS_ABSENT ? cvText::INSECURE_PINNED_WARNING
                                                                 : cvText::INSECURE_WARNING);
    return 0;
}

} // namespace

int cvUpgrade::prepareRun(bool logGiven)
{
    if (!quiet())
        printText(std::string("\n") + cvText::BANNER + "\n" + cvText::COPYRIGHT + "\n\n");

    if (settings.target.empty()) {
        if (const int status = askForTarget(*this))
            return status;
    }
    if (const int status = startLog(*this, logGiven))
        return status;

    if (!settings.discoveryOnly) {
        if (const int status =
                fillMissing(*this, settings.firmwareFile, cvText::SILENT_NEEDS_ALL, cvText::PROMPT_FIRMWARE, '\0'))
            return status;
    }
    if (const int status =
            fillMissing(*this, settings.userName, cvText::SILENT_NEEDS_CREDENTIALS, cvText::PROMPT_USER, '\0'))
        return status;
    if (const int status =
            fillMissing(*this, settings.password, cvText::SILENT_NEEDS_CREDENTIALS, cvText::PROMPT_PASSWORD, '*'))
        return status;

    if (!createCommandClient()) {
        reportStatus(cvText::EVENTS_CONNECTION_FAILED, STATUS_OTHER_FAILURE);
        return STATUS_OTHER_FAILURE;
    }
    try {
        context_.upgradePath = std::make_unique<UpgradePath>();
    } catch (const std::bad_alloc&) {
        reportStatus(cvText::NO_MEMORY, STATUS_OTHER_FAILURE);
        return STATUS_OTHER_FAILURE;
    }
    return 0;
}

bool cvUpgrade::createCommandClient()
{
    std::unique_ptr<cvCommandClient>& client = context_.client;
    if (client)
        return true;
    cvTlsOptions tls;
    tls.caFile = settings.caFile;
    tls.insecure = settings.insecure;
    if (settings.pinnedPublicKeys != PINS_ABSENT)
        tls.pinnedPublicKeys = settings.pinnedPublicKeys;
    try {
        client = std::make_unique<cvCommandClient>(settings.target, tls);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return client != nullptr;
}
