/*
 * Holds the man page, the completion script, the README and the usage document to the parser's
 * option table. Documents are read below CV_SOURCE_DIR, their option words are collected into
 * sets, and these are compared with the table's forms both ways, so neither a forgotten nor an
 * invented form passes. Comparing sets makes a failure print the words at fault. The last test
 * checks the readers themselves on short texts.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "app/Options.h"
#include "support/OptionDocuments.h"

namespace {

std::set<std::string> acceptedForms(OptionKind onlyKind, bool everyKind)
{
    std::set<std::string> forms;
    for (const OptionRow& row : optionTable())
        if (everyKind || row.kind == onlyKind)
            forms.insert(row.forms.begin(), row.forms.end());
    return forms;
}

std::set<std::string> allForms()
{
    // The kind has no effect here, because everyKind is true.
    return acceptedForms(OptionKind::Value, true);
}

std::set<std::string> notAccepted(const std::set<std::string>& words)
{
    std::set<std::string> unknown;
    for (const std::string& w : words)
        if (findOption(w) == nullptr)
            unknown.insert(w);
    return unknown;
}

std::string source(const std::string& path)
{
    const std::string text = readDocument(std::string(CV_SOURCE_DIR) + "/" + path);
    // Not fatal: the caller goes on with an empty text, and this line names the document that
    // could not be read.
    EXPECT_FALSE(text.empty()) << path;
    return text;
}

// The option forms of a Markdown document's options table (its first column).
std::set<std::string> tableForms(const std::string& document)
{
    const size_t start = document.find("\n## Options\n");
    if (start == std::string::npos)
        return {};
    // Searching from start + 1 steps past the heading just found. If no further section follows,
    // end is npos and substr runs to the end of the text.
    const size_t end = document.find("\n## ", start + 1);
    std::istringstream lines(document.substr(start, end - start));
    std::set<std::string> forms;
    const std::regex code("`([^`]*)`");
    for (std::string line; std::getline(lines, line);) {
        // Rows of options begin with a backquoted form; the header and the separator row do not.
        if (line.compare(0, 3, "| `") != 0)
            continue;
        // The search starts at 1 to skip the leading bar: "| `-d`, `/d` | text |" leaves the first
        // cell, which yields -d and /d.
        const std::string cell = line.substr(0, line.find('|', 1));
        for (auto it = std::sregex_iterator(cell.begin(), cell.end(), code); it != std::sregex_iterator(); ++it)
            forms.insert((*it)[1]);
    }
    return forms;
}

// Option words of the README's example command lines.
std::set<std::string> readmeCommandLineWords(const std::string& readme)
{
    std::istringstream lines(readme);
    std::string commands;
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 10, "cvupgrade ") == 0)
            commands += line.substr(0, line.find('#')) + "\n";
    return optionWords(commands);
}

TEST(OptionDocuments, ManualNamesEveryFormAndNothingElse)
{
    const std::set<std::string> named = manPageOptions(source("docs/man/cvupgrade.8"));
    // One direction finds words the parser does not know, the loop below finds forms the manual
    // leaves out.
    EXPECT_EQ(notAccepted(named), std::set<std::string>{});
    std::set<std::string> missing;
    for (const std::string& form : allForms())
        if (named.count(form) == 0)
            missing.insert(form);
    EXPECT_EQ(missing, std::set<std::string>{});
}

TEST(OptionDocuments, CompletionOffersEveryFormAndNothingElse)
{
    const std::string script = source("packaging/completion/cvupgrade");
    EXPECT_EQ(completionOffers(script), allForms());
    // Case patterns complete the value of an option: each must take one,
    // and every value option must have a pattern (or Tab would offer options).
    EXPECT_EQ(completionValueOptions(script), acceptedForms(OptionKind::Value, false));
}

TEST(OptionDocuments, ReadmeAndUsageTablesListEveryFormAndExamplesUseOnlyOptions)
{
    const std::string readme = source("README.md");
    EXPECT_EQ(tableForms(readme), allForms());
    EXPECT_EQ(tableForms(source("docs/usage.md")), allForms());
    const std::set<std::string> examples = readmeCommandLineWords(readme);
    EXPECT_FALSE(examples.empty());
    EXPECT_EQ(notAccepted(examples), std::set<std::string>{});
}

TEST(OptionDocuments, DocumentReadersFindOptionsAndSkipLookalikes)
{
    // The comment line, the plain hyphens, the version, the unit and the pin must yield nothing;
    // the three escaped options are all that is left.
    EXPECT_EQ(manPageOptions(".\\\" not \\-this\n\\fB\\-user\\fR, \\fB/?\\fR and \\-\\-x\\-y in /var/log/cv.log, "
                             "read\\-only, fw\\-3.60, KB/s, sha256//ab+/Cd=\n"),
              (std::set<std::string>{"-user", "/?", "--x-y"}));
    EXPECT_EQ(completionOffers("local options='-a /b\n    \\/\\?'\n"), (std::set<std::string>{"-a", "/b", "/?"}));
    // The pattern runs over two lines joined by a backslash, and the catch-all "*" is not an
    // option.
    EXPECT_EQ(completionValueOptions("case $prev in\n  -a | /a | \\\n  --a)\n    _filedir;;\n  *) ;;\nesac\n"),
              (std::set<std::string>{"-a", "/a", "--a"}));
}

} // namespace
