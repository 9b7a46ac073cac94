// Small fixtures shared by the tests of the driver and of the update procedure.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// A mutable argv built from words, with the program name in front.
class ArgumentVector {
public:
    explicit ArgumentVector(const std::vector<std::string>& words)
    {
        storage_.push_back(toBuffer("cvupgrade"));
        for (const std::string& word : words)
            storage_.push_back(toBuffer(word));
        for (std::vector<char>& buffer : storage_)
            pointers_.push_back(buffer.data());
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage_.size()); }
    char** argv() { return pointers_.data(); }
    std::string word(int i) const { return std::string(storage_[i].data()); }

private:
    static std::vector<char> toBuffer(const std::string& text)
    {
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        return buffer;
    }
    std::vector<std::vector<char>> storage_;
    std::vector<char*> pointers_;
};

// A fresh directory under the system's temporary directory, removed with its content.
class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "cvapp-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// ctime's 24 characters ("Sun Dec 13 00:08:07 2026") followed by one space.
inline bool isTimestamp(const std::string& text)
{
    const std::string shape = "Aaa Aaa #9 99:99:99 9999 ";
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        bool fits = c == shape[i];
        if (shape[i] == 'A')
            fits = c >= 'A' && c <= 'Z';
        else if (shape[i] == 'a')
            fits = c >= 'a' && c <= 'z';
        else if (shape[i] == '9')
            fits = digit;
        else if (shape[i] == '#')
            fits = digit || c == ' ';
        if (!fits)
            return false;
    }
    return true;
}

// What a terminal shows of console output: a carriage return moves back to
// the start of the line, where later characters overwrite earlier ones (the
// lines redrawn in place leave only their last drawing); trailing spaces,
// such as those of a cleared line, are dropped.
inline std::string visibleLines(const std::string& console)
{
    std::string shown;
    std::string line;
    std::size_t column = 0;
    auto endLine = [&] {
        line.erase(line.find_last_not_of(' ') + 1);
        shown += line;
        line.clear();
        column = 0;
    };
    for (const char c : console) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            endLine();
            shown += '\n';
        } else {
            if (column < line.size())
                line[column] = c;
            else
                line += c;
            ++column;
        }
    }
    endLine();
    return shown;
}

// The text after the time stamp that starts `line`; nothing when no stamp starts it.
inline std::optional<std::string> afterTimestamp(const std::string& line)
{
    constexpr std::size_t STAMP_LENGTH = 25;
    if (line.size() < STAMP_LENGTH || !isTimestamp(line.substr(0, STAMP_LENGTH)))
        return std::nullopt;
    return line.substr(STAMP_LENGTH);
}

// The text with the time stamp that starts any of its lines replaced by "@ ".
inline std::string stampsMarked(const std::string& text)
{
    std::string marked;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        const std::optional<std::string> entry = afterTimestamp(line);
        marked += entry ? "@ " + *entry : line;
        start = end;
    }
    return marked;
}

// The texts of the log's time-stamped lines, in order; the lines written
// without a stamp (copied controller logs, report blocks, the step notice)
// are left out.
inline std::vector<std::string> stampedEntries(const std::string& log)
{
    std::vector<std::string> entries;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (const std::optional<std::string> entry = afterTimestamp(line))
            entries.push_back(*entry);
    return entries;
}

// The text of the log's last time-stamped line: the failure or success entry that ends a run.
inline std::string lastStampedEntry(const std::string& log)
{
    const std::vector<std::string> entries = stampedEntries(log);
    return entries.empty() ? std::string() : entries.back();
}

inline std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// A test whose cases each get a fresh directory in dir_.
class ScratchDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.path().empty());
        dir_ = scratch_.path();
    }

    TemporaryDirectory scratch_;
    std::string dir_;
};
