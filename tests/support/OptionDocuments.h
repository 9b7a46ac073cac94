// Reads the option forms that the manual pages, the bash completion files
// and the README name, for the tests that keep them in step with the programs.
#pragma once

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

inline std::string readDocument(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Words that read as options: "-x", "--x", "/x" or "/?", standing alone
// (not inside a path, a file name, base64 or a hyphenated word).
inline std::set<std::string> optionWords(const std::string& text)
{
    static const std::regex word(R"((^|[^\w/.+=\-])((?:--?|/)[A-Za-z][\w-]*|/\?)(?![\w/.+=]))");
    std::set<std::string> words;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        words.insert((*it)[2]);
    return words;
}

// Every option word of a manual page, comments left out, with roff's
// escaped minus and font changes read as the text they print.
inline std::set<std::string> manPageOptions(const std::string& roff)
{
    std::istringstream lines(roff);
    std::string text;
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 3, ".\\\"") != 0)
            text += line + "\n";
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    return optionWords(text);
}

// The text of a manual page's section, from its ".SH" line to the next one.
inline std::string manSection(const std::string& roff, const std::string& name)
{
    const size_t start = roff.find(".SH " + name + "\n");
    if (start == std::string::npos)
        return std::string();
    return roff.substr(start, roff.find("\n.SH ", start + 1) - start);
}

// The words a completion file offers: its single-quoted "options" list.
inline std::set<std::string> completionOffers(const std::string& script)
{
    std::smatch list;
    if (!std::regex_search(script, list, std::regex("local options='([^']*)'")))
        return {};
    std::istringstream words(std::regex_replace(list[1].str(), std::regex(R"(\\)"), ""));
    std::set<std::string> offers;
    for (std::string w; words >> w;)
        offers.insert(w);
    return offers;
}

// The words of the completion's case patterns ("-file | /file)"): options
// whose value is completed (or deliberately not).
inline std::set<std::string> completionValueOptions(const std::string& script)
{
    std::set<std::string> words;
    std::istringstream lines(std::regex_replace(script, std::regex(R"(\\\n)"), " "));
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, std::regex(R"(\s*([-/][^)]*)\))")))
            continue;
        std::istringstream parts(match[1].str());
        for (std::string part; parts >> part;)
            if (part != "|")
                words.insert(part);
    }
    return words;
}
