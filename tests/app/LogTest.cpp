#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include "support/TestSupport.h"
#include "app/Application.h"

namespace fs = std::filesystem;

namespace {

class LogDirectory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(base.path().empty()); }

    int prepare(const std::string& logBase, const std::string& target)
    {
        app.settings.logBase = logBase;
        app.settings.target = target;
        return app.prepareLogDirectory(true);
    }

    TemporaryDirectory base;
    cvUpgrade app;
};

TEST_F(LogDirectory, GivenBaseGetsTheChainBelowIt)
{
    for (const std::string target : {"10.0.0.5", "fe80::1", "fe80::1%eth0", "cv-1.example.com"}) {
        ASSERT_EQ(prepare(base.path(), target), 0) << target;
        const std::string directory = base.path() + "/qz/log/" + target;
        EXPECT_EQ(app.settings.logPath, directory + "/cv.log");
        EXPECT_EQ(app.settings.discoveryFilePath, directory + "/cvdata.xml");
        EXPECT_TRUE(fs::is_directory(directory));
    }
}

TEST_F(LogDirectory, EarlierDiscoveryFileIsRemovedAndTheLogKept)
{
    const std::string directory = base.path() + "/qz/log/10.0.0.5";
    fs::create_directories(directory);
    std::ofstream(directory + "/cvdata.xml") << "<old/>";
    std::ofstream(directory + "/cv.log") << "earlier run\n";
    ASSERT_EQ(prepare(base.path(), "10.0.0.5"), 0);
    EXPECT_FALSE(fs::exists(directory + "/cvdata.xml"));
    EXPECT_EQ(readWholeFile(directory + "/cv.log"), "earlier run\n");
}

TEST_F(LogDirectory, UnusableDirectoriesGive4167WithThePathKept)
{
    const std::string missing = base.path() + "/absent";
    EXPECT_EQ(prepare(missing, "10.0.0.5"), 4167);
    EXPECT_EQ(app.settings.logDirectory, missing + "/qz/log/10.0.0.5");
    EXPECT_EQ(app.settings.logPath, "") << "no log file";
    EXPECT_FALSE(fs::exists(missing)) << "a given base is never created";

    const std::string logs = base.path() + "/qz/log";
    fs::create_directories(logs);
    fs::create_directories(base.path() + "/elsewhere");
    fs::create_directory_symlink(base.path() + "/elsewhere", logs + "/10.0.0.6");
    EXPECT_EQ(prepare(base.path(), "10.0.0.6"), 4167);
    EXPECT_EQ(app.settings.logDirectory, logs + "/10.0.0.6");

    std::ofstream(logs + "/10.0.0.7") << "a file";
    EXPECT_EQ(prepare(base.path(), "10.0.0.7"), 4167);
}

TEST_F(LogDirectory, DefaultBaseIsVar)
{
    if (getuid() != 0)
        GTEST_SKIP() << "creating /var/qz/log needs root";
    const std::string target = "127.0.0.201";
    const std::string directory = "/var/qz/log/" + target;
    std::error_code ignored;
    fs::remove_all(directory, ignored);
    app.settings.target = target;
    ASSERT_EQ(app.prepareLogDirectory(false), 0);
    EXPECT_EQ(app.settings.logPath, directory + "/cv.log");
    EXPECT_EQ(app.settings.discoveryFilePath, directory + "/cvdata.xml");
    EXPECT_TRUE(fs::is_directory(directory));
    fs::remove_all(directory, ignored);
}

} // namespace
