// The result document: its fields from the run's records, the paths it may be
// written to, and the file it becomes.
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/Application.h"
#include "app/ResultDocument.h"
#include "base/Settings.h"
#include "support/RecordingReporter.h"
#include "support/ResultSchema.h"
#include "support/TestSupport.h"
#include "support/ExpectedTexts.h"
#include "update/UpdateContext.h"

namespace fs = std::filesystem;

namespace {

// Both arrays are indexed by the bay number itself, not from zero. The version code carries its
// digits in hex: 0x350 is shown as "3.50".
void setController(EnclosureRecord& enclosure, int bay, int versionCode, const std::string& serial,
                   const std::string& name)
{
    enclosure.info[bay].bayNumber = bay;
    enclosure.info[bay].fwVersionCode = versionCode;
    enclosure.info[bay].serialNumber = serial;
    enclosure.status[bay].cvName = name;
}

// Holds the inputs of resultDocumentText as a run would leave them. Tests change the records and
// then call document(), which builds the text anew each time.
class ResultDocument : public ScratchDirectory {
protected:
    void SetUp() override
    {
        // The base class goes first: document() writes into the directory it provides.
        ScratchDirectory::SetUp();
        settings_.target = "10.0.0.5";
        settings_.password = "pa55-w0rd-never-shown";
        settings_.firmwareFile = "/images/fw-3.60.bin";
        settings_.logPath = "/var/qz/log/10.0.0.5/cv.log";
        settings_.discoveryFilePath = "/var/qz/log/10.0.0.5/cvdata.xml";
        record_.started = 1797120487; // 2026-12-13T00:08:07Z
    }

    // The text, checked against the schema, parsed.
    nlohmann::json document(int status)
    {
        // The end time is 60 seconds after record_.started, hence 00:09:07 for a start at
        // 00:08:07.
        const std::string text = resultDocumentText(settings_, context_, record_, status, 1797120547);
        // Runs for every document a test makes, so no combination of fields may let the password
        // through.
        EXPECT_EQ(text.find(settings_.password), std::string::npos);
        const std::string path = dir_ + "/document.json";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the schema check reads it.
        std::ofstream(path, std::ios::binary) << text;
        // An empty answer means that no faults were found; otherwise the document itself is
        // printed with the failure.
        EXPECT_EQ(resultSchemaFaults(path), "") << text;
        return nlohmann::json::parse(text);
    }

    // An enclosure of two controllers at 3.50, Active in bay 2.
    EnclosureRecord twoControllers() const
    {
        EnclosureRecord enclosure;
        // Active in the higher bay, so that a list sorted by role would differ from one sorted by
        // bay.
        enclosure.activeBay = 2;
        enclosure.standbyBay = 1;
        enclosure.standbyPresent = true;
        setController(enclosure, 1, 0x350, "SN-1", "cv-one");
        setController(enclosure, 2, 0x350, "SN-2", "cv-two");
        return enclosure;
    }

    // The upgrade path of a run that read an image carrying versionCode.
    UpgradePath& imageRead(int versionCode)
    {
        // Replaces any earlier path, so a reference returned by a previous call must not be used
        // after this.
        context_.upgradePath = std::make_unique<UpgradePath>();
        context_.upgradePath->imageRead = true;
        context_.upgradePath->imageVersionCode = versionCode;
        return *context_.upgradePath;
    }

    cvSettings settings_;
    RecordingReporter recorder_{OutputMode::Silent};
    // Built from the two members above, which must therefore stay declared before it.
    cvUpdateContext context_{settings_, recorder_};
    cvRunRecord record_;
};

TEST_F(ResultDocument, UpdateThatGotEverywhere)
{
    // The record keeps the enclosure as it was at 3.50, while the context holds the one found
    // after the update at 3.60. They fill "before" and "after".
    record_.before = twoControllers();
    context_.enclosure = twoControllers();
    setController(context_.enclosure, 1, 0x360, "SN-1", "cv-one");
    setController(context_.enclosure, 2, 0x360, "SN-2", "cv-two");
    context_.rediscovered = true;
    UpgradePath& path = imageRead(0x360);
    path.image.size = 4194304;
    // The leading zero matters: the checksum must come out as eight hex digits, "0badcafe".
    path.image.checksum = 0x0badcafe;
    // The code equals the final status, so the reported text becomes the document's message.
    record_.reportedCode = 4020;
    record_.reportedMessage = expected::UPDATE_FINISHED;

    const nlohmann::json d = document(4020);
    EXPECT_EQ(d["schema"], "cvupgrade-result/1");
    EXPECT_EQ(d["tool"]["name"], "cvupgrade");
    EXPECT_EQ(d["mode"], "update");
    EXPECT_EQ(d["target"], "10.0.0.5");
    EXPECT_EQ(d["started"], "2026-12-13T00:08:07Z");
    EXPECT_EQ(d["ended"], "2026-12-13T00:09:07Z");
    EXPECT_EQ(d["status"], 4020);
    // Statuses in the 4000s lose 4000: 4020 becomes 20. Its low byte would have been 180.
    EXPECT_EQ(d["exit_status"], 20);
    EXPECT_EQ(d["message"], expected::UPDATE_FINISHED);
    EXPECT_EQ(d["image"], nlohmann::json::parse(R"({"path": "/images/fw-3.60.bin", "version": "3.60",
                                                    "size": 4194304, "crc32": "0badcafe"})"));
    // Bay order, whichever bay is Active.
    EXPECT_EQ(d["before"], nlohmann::json::parse(R"([
        {"bay": 1, "role": "standby", "firmware": "3.50", "serial": "SN-1", "name": "cv-one"},
        {"bay": 2, "role": "active", "firmware": "3.50", "serial": "SN-2", "name": "cv-two"}])"));
    EXPECT_EQ(d["after"][0]["firmware"], "3.60");
    EXPECT_EQ(d["after"][1]["firmware"], "3.60");
    // No intermediate steps is an empty list, not null.
    EXPECT_EQ(d["steps"], nlohmann::json::array());
    EXPECT_EQ(d["log"], "/var/qz/log/10.0.0.5/cv.log");
    // The settings do name a path, but the record does not say that the file was written.
    EXPECT_EQ(d["discovery_file"], nullptr);
}

// What the run did not reach is null; the message is the status's own when it was not the last one reported.
TEST_F(ResultDocument, RunThatEndedEarly)
{
    // Empty strings in the settings must become null in the document, not "".
    settings_.target.clear();
    settings_.logPath.clear();
    // A report for 4167 while the run ends with 4141: the text belongs to another status and must
    // not be used.
    record_.reportedCode = 4167;
    record_.reportedMessage = expected::LOG_FILE_FAILED_MESSAGE;
    const nlohmann::json d = document(4141);
    EXPECT_EQ(d["target"], nullptr);
    EXPECT_EQ(d["log"], nullptr);
    EXPECT_EQ(d["image"], nullptr);
    EXPECT_EQ(d["before"], nullptr);
    EXPECT_EQ(d["after"], nullptr);
    EXPECT_EQ(d["status"], 4141);
    EXPECT_EQ(d["exit_status"], 141);
    EXPECT_EQ(d["message"], "");
}

// A step that failed on a command-layer code ends with the status it maps to; its report is the message.
TEST_F(ResultDocument, MessageOfAFailureMappedToAStepStatus)
{
    record_.reportedCode = 1012;
    record_.reportedMessage = expected::SUBSCRIBE_FAILED_MESSAGE;
    // 1012 maps to 4166, so its report explains this ending. It does not map to 4101, and the same
    // report is ignored there.
    EXPECT_EQ(document(4166)["message"], expected::SUBSCRIBE_FAILED_MESSAGE);
    EXPECT_EQ(document(4101)["message"], "");
}

TEST_F(ResultDocument, ModesStepsAndTheDiscoveryFile)
{
    settings_.discoveryOnly = true;
    // Together with the path from SetUp this makes the document name the discovery file.
    record_.discoveryFileWritten = true;
    EXPECT_EQ(document(4021)["mode"], "discovery");
    EXPECT_EQ(document(4021)["discovery_file"], "/var/qz/log/10.0.0.5/cvdata.xml");

    settings_.discoveryOnly = false;
    settings_.checkOnly = true;
    UpgradePath& path = imageRead(0x320);
    // Must match the number of entries filled in below, as both are expected in the list.
    path.stepCount = 2;
    path.archivesDirectory = "/images/archives";
    // The directory and the file name are joined with a slash, giving "/images/archives/fw_3.00".
    // A step whose archive is absent is still listed, with "present" false.
    path.steps[0] = IntermediateStep{0x300, "fw_3.00", true};
    path.steps[1] = IntermediateStep{0x310, "fw_3.10", false};
    const nlohmann::json d = document(4022);
    EXPECT_EQ(d["mode"], "check");
    EXPECT_EQ(d["exit_status"], 22);
    // Nothing was reported in this test, so the message is the text belonging to status 4022
    // itself.
    EXPECT_EQ(d["message"], expected::CHECK_WOULD_UPDATE_MESSAGE);
    EXPECT_EQ(d["steps"], nlohmann::json::parse(R"([
        {"version": "3.00", "file": "/images/archives/fw_3.00", "present": true},
        {"version": "3.10", "file": "/images/archives/fw_3.10", "present": false}])"));
}

// Texts from the controller need not be UTF-8; the document stays valid JSON.
TEST_F(ResultDocument, ControllerTextsThatAreNotUtf8)
{
    EnclosureRecord enclosure = twoControllers();
    // The serial holds two bytes that cannot occur in UTF-8; the name holds quotes, a line feed
    // and a control character, which JSON must escape.
    setController(enclosure, 1, 0x350, "SN\xff\xfe-1", "cv-\"one\"\n\x01");
    record_.before = enclosure;
    const nlohmann::json d = document(166);
    // Each bad byte becomes one replacement character, U+FFFD, which is EF BF BD in UTF-8. The
    // name below comes back unchanged after parsing.
    EXPECT_EQ(d["before"][0]["serial"], "SN\xef\xbf\xbd\xef\xbf\xbd-1");
    EXPECT_EQ(d["before"][0]["name"], "cv-\"one\"\n\x01");
    // A special case: 166 is reported as 165, though its low byte is 166.
    EXPECT_EQ(d["exit_status"], 165);
}

TEST_F(ResultDocument, ExitStatusIsWhatTheParentSees)
{
    // Outside the 4000s the low byte counts: 1000 less 3 times 256 is 232. For 4171 the low byte
    // would be 75, yet 171 is expected.
    EXPECT_EQ(document(1000)["exit_status"], 232);
    EXPECT_EQ(document(4171)["exit_status"], 171);
}

// Only the text of the path is judged here. It must end in a file name, so a trailing slash or
// ".." is refused, as are control characters such as tab and delete.
TEST(ResultPath, ShapesTheCommandLineMayGive)
{
    EXPECT_TRUE(isValidResultPath("r.json"));
    EXPECT_TRUE(isValidResultPath("/tmp/x/r.json"));
    EXPECT_TRUE(isValidResultPath("../r.json"));
    EXPECT_FALSE(isValidResultPath(""));
    EXPECT_FALSE(isValidResultPath("/tmp/x/"));
    EXPECT_FALSE(isValidResultPath("/tmp/x/.."));
    EXPECT_FALSE(isValidResultPath("r\t.json"));
    EXPECT_FALSE(isValidResultPath("r\x7f.json"));
    // 5000 characters exceed the Linux limits for both a single name and a whole path.
    EXPECT_FALSE(isValidResultPath(std::string(5000, 'd') + "/r.json"));
}

class ResultFile : public ScratchDirectory {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so no test here works without
        // its scratch directory.
        if (getuid() != 0)
            GTEST_SKIP() << "the document goes into directories only root can change";
        ScratchDirectory::SetUp();
    }
};

TEST_F(ResultFile, OpenedAtTheStartWrittenAtTheEnd)
{
    cvResultFile file;
    ASSERT_TRUE(file.open(dir_ + "/r.json"));
    // Renamed meanwhile: the document still goes into the directory opened at the start.
    fs::rename(dir_, dir_ + ".moved");
    // The result is kept and checked only after the directory has its old name back, since the
    // file is read through that name.
    const bool written = file.write("{}\n");
    fs::rename(dir_ + ".moved", dir_);
    EXPECT_TRUE(written);
    EXPECT_EQ(readWholeFile(dir_ + "/r.json"), "{}\n");
}

TEST_F(ResultFile, SymbolicLinksAreRefusedAtTheStartAndAtTheEnd)
{
    std::ofstream(dir_ + "/victim") << "root only\n";
    // The link exists before open, which must refuse it although its target is an ordinary file.
    fs::create_symlink(dir_ + "/victim", dir_ + "/early.json");
    cvResultFile early;
    EXPECT_FALSE(early.open(dir_ + "/early.json"));

    cvResultFile late;
    ASSERT_TRUE(late.open(dir_ + "/late.json"));
    // Here the name was free at open and becomes a link only afterwards, so write has to check
    // again.
    fs::create_symlink(dir_ + "/victim", dir_ + "/late.json");
    EXPECT_FALSE(late.write("{}\n"));
    // The link was neither followed nor replaced, and the file behind it keeps its contents.
    EXPECT_TRUE(fs::is_symlink(dir_ + "/late.json"));
    EXPECT_EQ(readWholeFile(dir_ + "/victim"), "root only\n");

    cvResultFile missing;
    EXPECT_FALSE(missing.open(dir_ + "/missing/r.json"));
    // Writing after a failed open must report failure too.
    EXPECT_FALSE(missing.write("{}\n"));
}

// A document that cannot be written at the end turns the run's outcome into 4171, reported with the path.
TEST_F(ResultFile, UnwritableAtTheEndEndsWith4171)
{
    cvUpgrade app;
    app.settings.resultFile = dir_ + "/r.json";
    ASSERT_TRUE(app.resultFile.open(app.settings.resultFile));
    // A directory under the document's name makes the write fail even for root, whom file
    // permissions would not stop.
    fs::create_directory(app.settings.resultFile);
    ::testing::internal::CaptureStdout();
    // The run itself had ended with 4020; the failed write replaces that status.
    const int status = app.finishResultDocument(4020);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\nError: 4171: " + expected::RESULT_FILE_FAILED_MESSAGE + app.settings.resultFile + "\n\n");
    EXPECT_EQ(status, 4171);
    // The obstacle is left in place, not removed to make room for the document.
    EXPECT_TRUE(fs::is_directory(app.settings.resultFile));
}

} // namespace
