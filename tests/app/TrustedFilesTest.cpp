// Directories that only root can change, and files replaced whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/TrustedFiles.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Uses lstat, so a link is reported as itself and not as its target. The mask keeps the permission
// bits with setuid, setgid and sticky, and drops the file type. A missing entry gives 0, which no
// test here expects.
mode_t trustedModeOf(const std::string& path)
{
    struct stat entry {};
    return lstat(path.c_str(), &entry) == 0 ? entry.st_mode & 07777 : 0;
}

// Names without their path, in a set, so the order in which the directory is read does not matter.
// A leftover temporary file would show up as an additional name.
std::set<std::string> entriesOf(const std::string& directory)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename());
    return names;
}

// Gives the tests a scratch directory both as a path and as an open descriptor, since the
// functions under test take a descriptor plus a name.
class TrustedFiles : public ScratchDirectory {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp at once and the test body does not run, so no test meets an
        // unopened directory.
        if (getuid() != 0)
            GTEST_SKIP() << "trusted directories are root's";
        ScratchDirectory::SetUp();
        directory_ = Descriptor(open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(directory_.valid());
    }

    Descriptor directory_;
};

TEST_F(TrustedFiles, ReplacedWholeWithItsModeAndNothingBeside)
{
    std::ofstream(dir_ + "/result.json") << "old\n";
    // Larger than one write of a pipe or a page, so that a single short write would show.
    const std::string text(3 * 1024 * 1024 + 17, 'x');
    // With no umask in force, the mode checked below must come from replaceFile itself. Under a
    // umask of 027, for example, a file created with 0666 would also end up as 0640.
    const mode_t saved = umask(0);
    const bool replaced = replaceFile(directory_.get(), "result.json", text);
    umask(saved);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(readWholeFile(dir_ + "/result.json"), text);
    EXPECT_EQ(trustedModeOf(dir_ + "/result.json"), 0640u);
    EXPECT_EQ(entriesOf(dir_), std::set<std::string>{"result.json"});
}

// A file system that takes only part of the text: the old file stays, no part of the new one is left.
TEST_F(TrustedFiles, AFileThatCannotBeWrittenWholeIsNeverRenamedIntoPlace)
{
    std::ofstream(dir_ + "/result.json") << "old\n";
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error that replaceFile can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again afterwards. Of the 10000 bytes at
    // most 4096 fit.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool replaced = replaceFile(directory_.get(), "result.json", std::string(10000, 'y'));
    // The limit holds for every file the process writes, so it is lifted before the checks.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(readWholeFile(dir_ + "/result.json"), "old\n");
    EXPECT_EQ(entriesOf(dir_), std::set<std::string>{"result.json"});
}

TEST_F(TrustedFiles, OnlyFreeNamesAndRegularFilesAreReplaceable)
{
    std::ofstream(dir_ + "/file") << "x";
    fs::create_directory(dir_ + "/directory");
    // A link is refused even though it leads to a regular file, and a dangling one must not pass
    // for a free name.
    fs::create_symlink(dir_ + "/file", dir_ + "/link");
    fs::create_symlink(dir_ + "/nowhere", dir_ + "/dangling");
    EXPECT_TRUE(isReplaceable(directory_.get(), "free"));
    EXPECT_TRUE(isReplaceable(directory_.get(), "file"));
    EXPECT_FALSE(isReplaceable(directory_.get(), "directory"));
    EXPECT_FALSE(isReplaceable(directory_.get(), "link"));
    EXPECT_FALSE(isReplaceable(directory_.get(), "dangling"));
}

TEST_F(TrustedFiles, DirectoryPathIsWalkedWithoutLinksThroughRootsDirectoriesOnly)
{
    fs::create_directories(dir_ + "/a/b");
    fs::create_directory(dir_ + "/sticky");
    // World-writable but sticky: users cannot rename or remove entries that belong to others, and
    // the path is accepted. The same mode without the sticky bit, in "open", is refused. Setting
    // the permissions separately keeps the umask out of them.
    fs::permissions(dir_ + "/sticky", fs::perms(01777));
    fs::create_directory(dir_ + "/open");
    fs::permissions(dir_ + "/open", fs::perms(0777));
    fs::create_directory(dir_ + "/users");
    ASSERT_EQ(chown((dir_ + "/users").c_str(), 65534, 65534), 0);
    fs::create_directory_symlink(dir_ + "/a", dir_ + "/via");
    fs::create_directory_symlink(dir_ + "/a", dir_ + "/users/via");

    // No r.json exists in any of these directories: only the part before the last name has to
    // open. Doubled slashes and "." are passed over, while a link on the way is refused even where
    // it leads to a directory that opens by its own path.
    const struct {
        std::string path;
        bool opens;
    } cases[] = {
        {dir_ + "/a/b/r.json", true},
        {dir_ + "//a/./b/r.json", true},
        {dir_ + "/r.json", true},
        {dir_ + "/sticky/r.json", true},
        {"/r.json", true},
        {dir_ + "/missing/r.json", false},
        {dir_ + "/via/b/r.json", false},
        {dir_ + "/a/b/../../via/r.json", false},
        {dir_ + "/open/r.json", false},
        {dir_ + "/users/r.json", false},
        {dir_ + "/users/via/b/r.json", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openTrustedDirectoryPath(c.path).valid(), c.opens) << c.path;
}

// A relative path starts at the working directory, which must be trusted itself.
TEST_F(TrustedFiles, RelativePathsStartAtTheWorkingDirectory)
{
    fs::create_directory(dir_ + "/sub");
    fs::create_directory(dir_ + "/users");
    ASSERT_EQ(chown((dir_ + "/users").c_str(), 65534, 65534), 0);
    // The working directory is shared by the whole process. It is restored before the first
    // assertion, because a failed ASSERT leaves the test at once.
    const fs::path saved = fs::current_path();
    fs::current_path(dir_);
    const Descriptor here = openTrustedDirectoryPath("r.json");
    const Descriptor sub = openTrustedDirectoryPath("sub/r.json");
    fs::current_path(dir_ + "/users");
    const Descriptor users = openTrustedDirectoryPath("r.json");
    fs::current_path(saved);
    struct stat seen {};
    struct stat expected {};
    ASSERT_TRUE(here.valid());
    ASSERT_EQ(fstat(here.get(), &seen), 0);
    ASSERT_EQ(stat(dir_.c_str(), &expected), 0);
    // Equal inode numbers show that the descriptor refers to this very directory and not merely to
    // some directory that opened.
    EXPECT_EQ(seen.st_ino, expected.st_ino);
    ASSERT_TRUE(sub.valid());
    ASSERT_EQ(fstat(sub.get(), &seen), 0);
    ASSERT_EQ(stat((dir_ + "/sub").c_str(), &expected), 0);
    EXPECT_EQ(seen.st_ino, expected.st_ino);
    EXPECT_FALSE(users.valid());
}

} // namespace
