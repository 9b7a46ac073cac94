#include "update/SafeText.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

constexpr const char* ERROR_ENTRY = "ROLLKIT_CV_ERR:";
constexpr const char* DEPLOYMENT_LINE = "i cv";

// The length of the well-formed UTF-8 character at `at` (overlong forms and
// surrogates refused) with its code point; 0 for a stray byte, whose value is
// then the code point.
size_t characterAt(const std::string& text, size_t at, char32_t& codePoint)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    codePoint = lead;
    size_t length = 0;
    char32_t minimum = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           c >= 0x10000;
}

constexpr char32_t ESC = 0x1B;
constexpr char32_t BEL = 0x07;
constexpr char32_t C1_CSI = 0x9B;

// White space of any kind, and the invisible characters that only join or
// break words: either may stand between the words of a look-alike entry.
bool isSpace(char32_t c)
{
    return c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200D) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF || c == 0xAD;
}

// The bytes of the escape sequence that begins at `at` with `lead` (ESC or the
// C1 CSI): a terminal draws none of them. Only the lead when it starts none.
size_t escapeSequenceLength(const std::string& text, size_t at, size_t leadLength, char32_t lead)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    size_t end = at + leadLength;
    bool csi = lead == C1_CSI;
    if (lead == ESC && end < text.size()) {
        const unsigned char kind = byte(end);
        if (kind == '[') {
            csi = true;
            ++end;
        } else if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
            // A string command, ended by BEL or by ESC '\'.
            for (++end; end < text.size(); ++end) {
                if (byte(end) == BEL)
                    return end + 1 - at;
                if (byte(end) == ESC && end + 1 < text.size() && text[end + 1] == '\\')
                    return end + 2 - at;
            }
            return end - at;
        } else {
            while (end < text.size() && byte(end) >= 0x20 && byte(end) <= 0x2F)
                ++end;
            return (end < text.size() && byte(end) >= 0x30 && byte(end) <= 0x7E ? end + 1 : end) - at;
        }
    }
    if (csi) {
        while (end < text.size() && byte(end) >= 0x20 && byte(end) <= 0x3F)
            ++end;
        if (end < text.size() && byte(end) >= 0x40 && byte(end) <= 0x7E)
            ++end;
    }
    return end - at;
}

// Whether `line`, as a terminal shows it, could pass for an entry of this
// program's log or a deployment line: escape sequences and control characters
// drawn as nothing, white space of any kind read as one blank, and each place
// after a control character taken as a possible line start (a carriage
// return or a cursor move puts what follows at the left margin).
bool looksLikeEntry(const std::string& line)
{
    std::string visible;
    std::vector<size_t> starts{0};
    bool blank = false;
    for (size_t at = 0; at < line.size();) {
        char32_t codePoint = 0;
        const size_t length = std::max<size_t>(characterAt(line, at, codePoint), 1);
        if (codePoint == ESC || codePoint == C1_CSI) {
            at += escapeSequenceLength(line, at, length, codePoint);
            starts.push_back(visible.size());
            continue;
        }
        at += length;
        if (isControl(codePoint) && codePoint != '\t') {
            starts.push_back(visible.size());
        } else if (isSpace(codePoint)) {
            blank = true;
        } else {
            if (blank && !visible.empty() && visible.size() != starts.back())
                visible += ' ';
            blank = false;
            visible.append(line, at - length, length);
        }
    }
    if (visible.find(ERROR_ENTRY) != std::string::npos)
        return true;
    return std::any_of(starts.begin(), starts.end(), [&](size_t start) {
        return visible.compare(start, std::strlen(DEPLOYMENT_LINE), DEPLOYMENT_LINE) == 0;
    });
}

// `text` with every control character but the tab replaced: the controller's
// log keeps its columns and nothing else in it acts on a terminal.
std::string withoutControls(const std::string& text, bool keepTab)
{
    std::string safe;
    safe.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        // A stray byte stands for itself: 0x80-0x9F read as C1 on a terminal that takes 8-bit controls.
        const size_t length = std::max<size_t>(characterAt(text, at, codePoint), 1);
        if (isControl(codePoint) && !(keepTab && codePoint == '\t'))
            safe += SAFE_TEXT_PLACEHOLDER;
        else
            safe.append(text, at, length);
        at += length;
    }
    return safe;
}

} // namespace

std::string terminalText(const std::string& text)
{
    return withoutControls(text, false);
}

std::string escapeXml(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        const size_t length = characterAt(text, at, codePoint);
        if (length == 0) {
            escaped += SAFE_TEXT_PLACEHOLDER;
            ++at;
            continue;
        }
        switch (codePoint) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        case '\n':
            escaped += "&#10;";
            break;
        case '\r':
            escaped += "&#13;";
            break;
        case '\t':
            escaped += "&#9;";
            break;
        default:
            if (isControl(codePoint) || !isXmlChar(codePoint))
                escaped += SAFE_TEXT_PLACEHOLDER;
            else
                escaped.append(text, at, length);
            break;
        }
        at += length;
    }
    return escaped;
}

std::string logCopyText(const std::string& text)
{
    std::string copy;
    copy.reserve(text.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool lastLine = end == std::string::npos;
        if (lastLine)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (looksLikeEntry(line))
            copy += SAFE_TEXT_LOG_MARK;
        copy += withoutControls(line, true);
        if (!lastLine)
            copy += '\n';
        start = end + 1;
    }
    return copy;
}
