/*
 * Reads one line from the terminal a byte at a time, doing its own echo, masking and erasing.
 * readTerminalLine saves the settings, switches to raw mode, lets readRawLine collect the bytes
 * and then puts the saved settings back, whatever the result was. The cvInterrupt calls bracket
 * the time in which the terminal is changed.
 */
#include "app/Terminal.h"

#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "app/Signals.h"

namespace {

termios rawSettings(termios settings)
{
    // Without ICRNL, Enter arrives as 13; without ISIG below, Ctrl-C arrives as byte 3 and raises
    // no signal.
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

bool inputPending()
{
    // select may change both the set and the timeout, so each call builds them anew.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(STDIN_FILENO, &set);
    timeval wait{0, 1};
    return select(STDIN_FILENO + 1, &set, nullptr, nullptr, &wait) > 0;
}

// The rest of an escape sequence (arrow keys and the like) adds nothing.
bool swallowEscapeSequence()
{
    unsigned char byte = 0;
    while (inputPending())
        if (!readByte(byte))
            return false;
    return true;
}

bool eraseLastCharacter(std::string& out)
{
    // Backspace only moves the cursor: a space must overwrite the character before stepping back
    // again.
    if (!writeByte('\b') || !writeByte(' ') || !writeByte('\b'))
        return false;
    out.pop_back();
    tcdrain(STDIN_FILENO);
    return true;
}

// Reads until Enter; TERMINAL_LINE_READ, TERMINAL_FAILED or TERMINAL_CANCELLED.
int readRawLine(std::string& out, char mask)
{
    for (;;) {
        unsigned char byte = 0;
        if (!readByte(byte))
            return TERMINAL_FAILED;
        if (byte == 3)
            return TERMINAL_CANCELLED;
        if (byte == 13)
            return TERMINAL_LINE_READ;
        if (byte == 27) {
            if (!swallowEscapeSequence())
                return TERMINAL_FAILED;
        } else if (byte == 127) {
            if (!out.empty() && !eraseLastCharacter(out))
                return TERMINAL_FAILED;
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
    // Comes before the mode change; every return after this point must call promptEnded first.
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
    // Enter with nothing typed counts as cancelled, so TERMINAL_LINE_READ always comes with a
    // non-empty line.
    if (out.empty())
        result = TERMINAL_CANCELLED;
    return result;
}
