#include "update/SafeText.h"

#include <algorithm>
#include <cstddef>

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

// Whether `line` could pass for an entry of this program's log or a deployment line.
bool looksLikeEntry(const std::string& line)
{
    if (line.find(ERROR_ENTRY) != std::string::npos)
        return true;
    // "i cv" at the start, counting as starts the places after blanks and control characters.
    for (size_t at = line.find(DEPLOYMENT_LINE); at != std::string::npos; at = line.find(DEPLOYMENT_LINE, at + 1)) {
        size_t before = at;
        while (before > 0 && line[before - 1] == ' ')
            --before;
        if (before == 0 || isControl(static_cast<unsigned char>(line[before - 1])))
            return true;
    }
    return false;
}

} // namespace

std::string terminalText(const std::string& text)
{
    std::string safe;
    safe.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        // A stray byte stands for itself: 0x80-0x9F read as C1 on a terminal that takes 8-bit controls.
        const size_t length = std::max<size_t>(characterAt(text, at, codePoint), 1);
        if (isControl(codePoint))
            safe += SAFE_TEXT_PLACEHOLDER;
        else
            safe.append(text, at, length);
        at += length;
    }
    return safe;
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
            copy += SAFE_TEXT_LOG_MARK + terminalText(line);
        else
            copy += line;
        if (!lastLine)
            copy += '\n';
        start = end + 1;
    }
    return copy;
}
