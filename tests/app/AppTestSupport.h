// Small fixtures shared by the driver tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
        // Pointers are gathered in a second pass, once storage_ has its final size. They point
        // into its buffers, so storage_ must not change afterwards.
        for (std::vector<char>& buffer : storage_)
            pointers_.push_back(buffer.data());
        // The list ends in a null pointer as main's argv does, which argc() leaves out: two words
        // give argc 3 and four pointers.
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
        // mkdtemp replaces the X's in place, so pattern then holds the created name. On failure
        // path_ is empty, which callers must check.
        std::string pattern = (std::filesystem::temp_directory_path() / "cvapp-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        // An empty path means nothing was created. The error_code overload reports a failed
        // removal without throwing from the destructor.
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A file that cannot be opened reads as an empty string, just like an empty one.
inline std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
