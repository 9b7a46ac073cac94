// Whole updates, from the command line to the final report, against the
// emulated controller over TLS: the real driver, procedure and command
// client, with time running fifty times faster through the clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <nlohmann/json.hpp>

#include "support/TestSupport.h"
#include "app/Application.h"
#include "app/Signals.h"
#include "base/Status.h"
#include "support/ChildProcess.h"
#include "support/EmulatorProcess.h"
#include "support/FastClock.h"
#include "support/RecordingReporter.h"
#include "support/ResultSchema.h"
#include "support/UpdateScenario.h"
#include "support/WholeUpdateTest.h"
#include "support/ExpectedTexts.h"
#include "update/UpdateProcedure.h"
#include "update/VersionPolicy.h"

namespace {

constexpr int REBOOT_WAIT_MS = 80000;
constexpr int RETRY_PAUSE_MS = 15000;
constexpr int ATTEMPTS = 40;

// The client's own waits pass through the fast clock; the flash answer comes late enough for the last
// events to be polled before it, as on a controller.
const ScenarioTiming FAST_TIMING = {3, 1000, 100, 20};
const ScenarioTiming NEVER_BACK_TIMING = {3, 1000, 3600000, 20};

std::string scenario(const std::string& members = "", const ScenarioTiming& timing = FAST_TIMING)
{
    return updateScenario(members, timing);
}

// The deployment-manager tags in order, repeats of one tag collapsed.
std::vector<std::string> collapsedTags(const std::string& console)
{
    std::vector<std::string> tags;
    std::size_t start = 0;
    while (start < console.size()) {
        const std::size_t end = console.find('\n', start);
        const std::string line = console.substr(start, end - start);
        start = end == std::string::npos ? console.size() : end + 1;
        EXPECT_EQ(line.rfind("i cv ", 0), 0u) << "not a deployment line: " << line;
        const std::string tag = line.substr(5, line.find(' ', 5) - 5);
        if (tags.empty() || tags.back() != tag)
            tags.push_back(tag);
    }
    return tags;
}

void expectInOrder(const std::string& text, const std::vector<std::string>& pieces)
{
    std::size_t position = 0;
    for (const std::string& piece : pieces) {
        const std::size_t found = text.find(piece, position);
        ASSERT_NE(found, std::string::npos) << "lacks \"" << piece << "\" after " << position << " in:\n" << text;
        position = found + piece.size();
    }
}

class UpdateProcedureTest : public WholeUpdateTest {
protected:
    void SetUp() override
    {
        WholeUpdateTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        recorder_.reset(new RecordingReporter(app_.consoleReporter));
        app_.context().reporter = recorder_.get();
        app_.context().clock = &clock_;
    }

    // An update of the emulated enclosure with the image, logging under the test's directory.
    std::vector<std::string> commandLine(const EmulatorProcess& emu, const std::vector<std::string>& options) const
    {
        std::vector<std::string> words =
            updateCommandLine(emu.address(), image_, dir_.path(), caFile_.empty() ? emu.caFile() : caFile_);
        words.insert(words.end(), options.begin(), options.end());
        return words;
    }

    // Runs the whole sequence with the options and keeps what reached standard output.
    int run(const EmulatorProcess& emu, const std::vector<std::string>& options)
    {
        address_ = emu.address();
        ArgumentVector args(commandLine(emu, options));
        ::testing::internal::CaptureStdout();
        const int status = runSequence(app_, args.argc(), args.argv());
        console_ = ::testing::internal::GetCapturedStdout();
        return status;
    }

    std::string log() const { return readWholeFile(dir_.path() + "/qz/log/" + address_ + "/cv.log"); }

    // Where the emulator answers the flash seconds after its last event, the fast clock would end the
    // 80-second reboot wait before the controllers reboot, and find them still at the old version:
    // the wait lasts, in real time, until the emulator has rebooted, as the real wait outlasts a reboot.
    void rebootWaitOutlastsTheReboot(const EmulatorProcess& emu)
    {
        clock_.onSleep = [&emu, before = clock_.onSleep](int ms) {
            if (before)
                before(ms);
            for (int tenths = 0; ms == REBOOT_WAIT_MS && tenths < 300; ++tenths) {
                if (emu.log().find("reboot: back") != std::string::npos)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        };
    }

    std::string caFile_; // the emulator's CA unless set
    std::string address_;
    std::string console_;
    FastClock clock_;
    cvUpgrade app_;
    std::unique_ptr<RecordingReporter> recorder_;
};

TEST_F(UpdateProcedureTest, InteractiveUpdateShowsEveryPhaseAndTheFinalReport)
{
    EmulatorProcess emu("127.0.0.230", scenario());
    ASSERT_TRUE(emu.ready()) << emu.log();
    EXPECT_EQ(run(emu, {}), STATUS_UPDATE_FINISHED) << console_;
    expectInOrder(console_, {
                                expected::CONNECTING,
                                "\n" + expected::UPDATING_TO_VERSION + "3.60 ...\n",
                                "\n" + expected::CHECKING_STATUS + "\n",
                                "\r" + expected::UPLOAD_LABEL + "[#",
                                "\n" + expected::STARTING_UPDATE + "\n",
                                "\r" + expected::STANDBY_LABEL + "[#########################] 100%\n",
                                expected::STANDBY_REBOOTING + "\n",
                                expected::STANDBY_REBOOTED + "\n",
                                "\r" + expected::ACTIVE_LABEL + "[#########################] 100%\n",
                                expected::ACTIVE_FLASH_COMPLETE + "\n",
                                expected::REBOOTING + "\n",
                                "\n" + expected::FINAL_REPORT_HEAD + "Product Name     : ",
                                "Firmware Version : 3.60\n",
                                "\n" + expected::UPDATE_FINISHED + "\n\n",
                            });
    EXPECT_EQ(console_.find("i cv"), std::string::npos);
    EXPECT_EQ(console_.find("Error"), std::string::npos);
    EXPECT_EQ(recorder_->count("confirm " + expected::UPGRADE_QUESTION + "3.60" + expected::PROCEED_TO_UPGRADE), 1);
    EXPECT_EQ(clock_.sleepsOf(REBOOT_WAIT_MS), 1);
    // The waits are shown while they last and cleared before the next line; the log has none of them.
    expectInOrder(console_,
                  {"\r" + expected::WATCH_LABEL + "10 s left", "\r" + expected::WATCH_LABEL + "0 s left", "\r",
                   "\n" + expected::UPDATING_TO_VERSION + "3.60 ...\n", expected::REBOOTING + "\n",
                   "\rWaiting for the CV to restart: 80 s left", "\rWaiting for the CV to answer: attempt 1 of 40 ...",
                   "\r", "\n" + expected::FINAL_REPORT_HEAD});
    const std::vector<std::string> waits = recorder_->callsStartingWith({"wait ", "endWait"});
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.back(), "endWait");
    EXPECT_EQ(log().find(" s left"), std::string::npos) << log();
    EXPECT_EQ(log().find("attempt 1 of 40"), std::string::npos) << log();
    // The summary after the final report, on the console only.
    expectInOrder(console_, {"\n" + expected::UPDATE_FINISHED + "\n\n", expected::UPDATED_SUMMARY + "  Time taken: ",
                             "  Log file: " + dir_.path() + "/qz/log/127.0.0.230/cv.log\n\n"});
    EXPECT_EQ(log().find("Summary:"), std::string::npos) << log();
}

TEST_F(UpdateProcedureTest, SilentUpdateLogsEveryPhaseAndPrintsNothing)
{
    EmulatorProcess emu("127.0.0.231", scenario());
    ASSERT_TRUE(emu.ready()) << emu.log();
    EXPECT_EQ(run(emu, {"-s"}), STATUS_UPDATE_FINISHED);
    EXPECT_EQ(console_, "");
    expectInOrder(log(),
                  {expected::SESSION_STARTED + "\n", expected::CHECKING_STATUS + "\n", expected::UPLOADING + "\n",
                   expected::UPLOAD_FINISHED + "\n", expected::STARTING_UPDATE + "\n",
                   expected::STANDBY_FLASH_STARTED + "\n", expected::STANDBY_FLASH_COMPLETE + "\n",
                   expected::STANDBY_REBOOTING + "\n", expected::STANDBY_REBOOTED + "\n",
                   expected::ACTIVE_FLASH_STARTED + "\n", expected::ACTIVE_FLASH_COMPLETE + "\n",
                   expected::REBOOTING + "\n", "Active CV Log:\n", "bay one: flash accepted", "Standby CV Log:\n",
                   "bay two: flash accepted", expected::UPDATE_FINISHED + "\n"});
    EXPECT_EQ(log().find("ROLLKIT_CV_ERR"), std::string::npos) << log();
    EXPECT_EQ(recorder_->count("confirm " + expected::UPGRADE_QUESTION + "3.60" + expected::PROCEED_TO_UPGRADE), 0);
    EXPECT_EQ(clock_.sleepsOf(REBOOT_WAIT_MS), 1);
}

TEST_F(UpdateProcedureTest, DeploymentUpdateGivesTheManagerItsLinesOnly)
{
    EmulatorProcess emu("127.0.0.232", scenario());
    ASSERT_TRUE(emu.ready()) << emu.log();
    EXPECT_EQ(run(emu, {"-SMPJTB"}), STATUS_UPDATE_FINISHED);
    EXPECT_EQ(collapsedTags(console_),
              (std::vector<std::string>{"ft", "fs", "sf", "sfc", "sr", "sa", "af", "afc", "ar", "aa"}))
        << console_;
    EXPECT_NE(console_.find("i cv sf 100\n"), std::string::npos) << console_;
    EXPECT_NE(console_.find("i cv af 100\n"), std::string::npos) << console_;
}

TEST_F(UpdateProcedureTest, ActiveNeverBackAfterTheRebootEndsWith4164AfterFortyAttempts)
{
    EmulatorProcess emu("127.0.0.233", scenario("", NEVER_BACK_TIMING));
    ASSERT_TRUE(emu.ready()) << emu.log();
    const int status = run(emu, {"-SMPJTB"});
    EXPECT_EQ(status, STATUS_NOT_BACK_AFTER_REBOOT);
    EXPECT_EQ(exitStatusFor(status), 164);
    EXPECT_EQ(collapsedTags(console_),
              (std::vector<std::string>{"ft", "fs", "sf", "sfc", "sr", "sa", "af", "afc", "ar"}))
        << console_;
    EXPECT_EQ(clock_.sleepsOf(RETRY_PAUSE_MS), ATTEMPTS - 1);
    const std::string text = log();
    int retries = 0;
    for (auto at = text.find(expected::RETRYING + "\n"); at != std::string::npos;
         at = text.find(expected::RETRYING + "\n", at + 1))
        ++retries;
    EXPECT_EQ(retries, ATTEMPTS) << text;
    EXPECT_NE(text.find("ROLLKIT_CV_ERR:4164:" + expected::ACTIVE_NOT_BACK + "\n"), std::string::npos) << text;
}

TEST_F(UpdateProcedureTest, FlashRequestRefusedByTheControllerEndsWithItsError)
{
    EmulatorProcess emu("127.0.0.234", scenario(R"("faults": [{"operation": "flashCvRomEnhanced",
        "kind": "controllerFault", "code": 14, "text": "flash refused"}])"));
    ASSERT_TRUE(emu.ready()) << emu.log();
    const int status = run(emu, {"-SMPJTB"});
    EXPECT_EQ(status, 14);
    EXPECT_EQ(exitStatusFor(status), 165);
    EXPECT_EQ(collapsedTags(console_), (std::vector<std::string>{"ft", "fs"})) << console_;
    EXPECT_NE(log().find("ROLLKIT_CV_ERR:14:flash refused\n"), std::string::npos) << log();
    EXPECT_EQ(clock_.sleepsOf(REBOOT_WAIT_MS), 0);
}

// A controller number that is no status of the program ends the run with 165 whatever its value, on
// whichever request it comes: passed on as itself, 316 read as "same version" and 532 as "updated".
TEST_F(UpdateProcedureTest, ControllerCodesWithoutAStatusOfTheirOwnEndWith165)
{
    const int codes[] = {256, 276, 316, 532, 533, 999};
    struct Request {
        const char* operation;
        const char* address;
        std::vector<std::string> tags; // the deployment lines before the fault
    };
    for (const Request& r : {Request{"userLogIn", "127.0.0.125", {}}, Request{"getCvInfo", "127.0.0.128", {}},
                             Request{"flashCvRomEnhanced", "127.0.0.144", {"ft", "fs"}}}) {
        // The k-th fault hits the k-th run's request.
        std::string faults;
        for (std::size_t k = 0; k < std::size(codes); ++k)
            faults += std::string(k == 0 ? "" : ", ") + R"({"operation": ")" + r.operation + R"(", "bay": 0, )" +
                      R"("kind": "controllerFault", "occurrence": )" + std::to_string(k + 1) + R"(, "code": )" +
                      std::to_string(codes[k]) + R"(, "text": "odd code"})";
        EmulatorProcess emu(r.address, scenario(faultList(faults)));
        ASSERT_TRUE(emu.ready()) << emu.log();
        for (const int code : codes) {
            SCOPED_TRACE(std::string(r.operation) + " " + std::to_string(code));
            cvUpgrade app;
            FastClock clock;
            app.context().clock = &clock;
            ArgumentVector args(commandLine(emu, {"-SMPJTB"}));
            ::testing::internal::CaptureStdout();
            const int status = runSequence(app, args.argc(), args.argv());
            const std::string console = ::testing::internal::GetCapturedStdout();
            address_ = emu.address();
            EXPECT_EQ(status, code);
            EXPECT_EQ(exitStatusFor(status), 165);
            EXPECT_EQ(collapsedTags(console), r.tags) << console;
            EXPECT_NE(log().find("ROLLKIT_CV_ERR:" + std::to_string(code) + ":odd code\n"), std::string::npos) << log();
        }
    }
}

TEST_F(UpdateProcedureTest, EventPollsFailingAtOnceDuringTheFlashStillEndTheRun)
{
    EmulatorProcess emu("127.0.0.235", scenario(R"("faults": [{"operation": "getAllEvents", "count": 0,
        "kind": "controllerFault", "code": 15, "text": "no such subscription"}])"));
    ASSERT_TRUE(emu.ready()) << emu.log();
    const int status = run(emu, {"-SMPJTB"});
    // Without events the flash is followed through the flash request alone, which ends it.
    EXPECT_EQ(status, STATUS_UPDATE_FINISHED) << log();
    EXPECT_EQ(collapsedTags(console_), (std::vector<std::string>{"ft", "fs", "ar", "aa"})) << console_;
    // Within the procedure's own bound: the reboot wait and every rediscovery attempt.
    EXPECT_LT(clock_.elapsedMs(), REBOOT_WAIT_MS + ATTEMPTS * RETRY_PAUSE_MS);
}

TEST_F(UpdateProcedureTest, StandbyNeverBackEndsWith4164AfterFortyAttempts)
{
    EmulatorProcess emu("127.0.0.237", scenario(R"("standbyReturns": false)"));
    ASSERT_TRUE(emu.ready()) << emu.log();
    EXPECT_EQ(run(emu, {"-SMPJTB"}), STATUS_NOT_BACK_AFTER_REBOOT);
    EXPECT_EQ(collapsedTags(console_), (std::vector<std::string>{"ft", "fs", "sf", "sfc", "sr", "af", "afc", "ar"}))
        << console_;
    EXPECT_EQ(clock_.sleepsOf(RETRY_PAUSE_MS), ATTEMPTS - 1);
    EXPECT_NE(log().find("ROLLKIT_CV_ERR:4164:" + expected::STANDBY_NOT_BACK + "\n"), std::string::npos) << log();
}

TEST_F(UpdateProcedureTest, PasswordChangedDuringTheUpdateEndsAtTheFirstRefusedLogin)
{
    EmulatorProcess emu("127.0.0.238", scenario(R"("passwordAfterReboot": "changed")"));
    ASSERT_TRUE(emu.ready()) << emu.log();
    EXPECT_EQ(run(emu, {"-SMPJTB"}), STATUS_NOT_BACK_AFTER_REBOOT);
    EXPECT_EQ(collapsedTags(console_).back(), "ar") << console_;
    EXPECT_EQ(clock_.sleepsOf(RETRY_PAUSE_MS), 0);
    EXPECT_NE(log().find("ROLLKIT_CV_ERR:4164:" + expected::PASSWORD_CHANGED + "\n"), std::string::npos) << log();
}

// The requests the emulator recorded, by operation name (the file names are "<n>-<operation>.http").
std::vector<std::string> recordedOperations(const std::string& recordDir)
{
    std::vector<std::string> operations;
    for (const auto& entry : std::filesystem::directory_iterator(recordDir)) {
        const std::string name = entry.path().filename();
        const auto dash = name.find('-');
        operations.push_back(name.substr(dash + 1, name.rfind(".http") - dash - 1));
    }
    return operations;
}

bool recordedAny(const std::vector<std::string>& operations, const std::string& prefix)
{
    for (const std::string& operation : operations)
        if (operation.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Two intermediate versions between the installed 3.50 and the image's 3.60, with their images in the
// archives directory beside the image; the built-in table comes back afterwards.
class IntermediateImages {
public:
    explicit IntermediateImages(const std::string& imageDirectory) : saved_(INTERMEDIATE_VERSIONS)
    {
        INTERMEDIATE_VERSIONS = {{0x355, "fw_3.55", false}, {0x358, "fw_3.58", false}, {INTERMEDIATE_END, "", false}};
        std::filesystem::create_directory(imageDirectory + "/archives");
        std::ofstream(imageDirectory + "/archives/fw_3.55.bin") << "image 3.55";
        std::ofstream(imageDirectory + "/archives/fw_3.58.bin") << "image 3.58";
    }
    ~IntermediateImages() { INTERMEDIATE_VERSIONS = saved_; }

private:
    IntermediateTable saved_;
};

// A check run goes through the update's own plan, steps included, and ends before the watch: no
// subscription, no upload, no flash reaches the controller, and nothing is asked.
TEST_F(UpdateProcedureTest, CheckRunThroughIntermediateImagesNamesThemAndUploadsNothing)
{
    const IntermediateImages steps(dir_.path());
    const std::string recordDir = dir_.path() + "/record";
    EmulatorProcess emu("127.0.0.148", scenario(), recordDir);
    ASSERT_TRUE(emu.ready()) << emu.log();
    const std::string result = dir_.path() + "/result.json";
    EXPECT_EQ(run(emu, {"-check", "-json", result}), STATUS_CHECK_WOULD_UPDATE) << console_;
    const std::string plan = "Would update bay 1 (Active) from 3.50 to 3.60 and bay 2 (Standby) from 3.50 to 3.60 "
                             "in 3 steps: 3.55, 3.58 and 3.60";
    expectInOrder(console_, {expected::ENCLOSURE_HEAD + "\n",
                             expected::STEPS_FOLLOW + expected::STEP_ITEM + "3.55\n" + expected::STEP_ITEM + "3.58\n" +
                                 expected::STEP_ITEM + "3.60\n\n",
                             "\n" + plan + "\n"});
    EXPECT_EQ(recorder_->callsStartingWith({"confirm"}), std::vector<std::string>{});
    EXPECT_EQ(console_.find("Error"), std::string::npos) << console_;
    EXPECT_NE(log().find(plan + "\n"), std::string::npos) << log();
    EXPECT_EQ(log().find("ROLLKIT_CV_ERR"), std::string::npos) << log();

    const std::vector<std::string> operations = recordedOperations(recordDir);
    ASSERT_TRUE(recordedAny(operations, "getCvInfo")) << "the recording holds the discovery";
    for (const char* never : {"subscribeForEvents", "uploadFile", "flashCvRom"})
        EXPECT_FALSE(recordedAny(operations, never)) << never;

    EXPECT_EQ(resultSchemaFaults(result), "");
    const nlohmann::json d = nlohmann::json::parse(readWholeFile(result));
    EXPECT_EQ(d["mode"], "check");
    EXPECT_EQ(d["status"], 4022);
    EXPECT_EQ(d["exit_status"], 22);
    EXPECT_EQ(d["after"], nullptr);
    ASSERT_EQ(d["steps"].size(), 2u);
    EXPECT_EQ(d["steps"][0]["version"], "3.55");
    EXPECT_EQ(d["steps"][0]["file"], dir_.path() + "/archives/fw_3.55");
    EXPECT_EQ(d["steps"][1]["version"], "3.58");
    EXPECT_EQ(d["image"]["version"], "3.60");
    EXPECT_EQ(d["image"]["size"], std::filesystem::file_size(image_));
}

// The document of a whole update tells the controllers after it; that of a run whose controllers did
// not come back has none to tell.
TEST_F(UpdateProcedureTest, ResultDocumentOfAnUpdateShowsTheControllersAfterIt)
{
    EmulatorProcess emu("127.0.0.149", scenario());
    ASSERT_TRUE(emu.ready()) << emu.log();
    const std::string result = dir_.path() + "/result.json";
    EXPECT_EQ(run(emu, {"-SMPJTB", "-json", result}), STATUS_UPDATE_FINISHED);
    EXPECT_EQ(resultSchemaFaults(result), "");
    const nlohmann::json d = nlohmann::json::parse(readWholeFile(result));
    EXPECT_EQ(d["mode"], "update");
    EXPECT_EQ(d["exit_status"], 20);
    EXPECT_EQ(d["message"], expected::UPDATE_FINISHED);
    for (const char* when : {"before", "after"}) {
        ASSERT_EQ(d[when].size(), 2u) << when;
        EXPECT_EQ(d[when][0]["role"], "active") << when;
        EXPECT_EQ(d[when][1]["role"], "standby") << when;
    }
    EXPECT_EQ(d["before"][0]["firmware"], "3.50");
    EXPECT_EQ(d["before"][1]["firmware"], "3.50");
    EXPECT_EQ(d["after"][0]["firmware"], "3.60");
    EXPECT_EQ(d["after"][1]["firmware"], "3.60");
    EXPECT_EQ(d["log"], dir_.path() + "/qz/log/127.0.0.149/cv.log");
}

TEST_F(UpdateProcedureTest, ResultDocumentOfAControllerNeverBackHasNoAfter)
{
    EmulatorProcess emu("127.0.0.157", scenario("", NEVER_BACK_TIMING));
    ASSERT_TRUE(emu.ready()) << emu.log();
    const std::string result = dir_.path() + "/result.json";
    EXPECT_EQ(run(emu, {"-s", "-json", result}), STATUS_NOT_BACK_AFTER_REBOOT);
    EXPECT_EQ(resultSchemaFaults(result), "");
    const nlohmann::json d = nlohmann::json::parse(readWholeFile(result));
    EXPECT_EQ(d["status"], 4164);
    EXPECT_EQ(d["exit_status"], 164);
    EXPECT_EQ(d["message"], expected::ACTIVE_NOT_BACK);
    EXPECT_EQ(d["before"].size(), 2u);
    EXPECT_EQ(d["after"], nullptr);
    EXPECT_EQ(d["image"]["version"], "3.60");
}

// While the controllers reboot, the trusted CA file is replaced: every later
// connection fails verification, and the run ends at the first one as the
// first discovery would, not after forty attempts as for a silent controller.
class CertificateAfterRebootTest : public UpdateProcedureTest {
protected:
    void expectEndAtOnce(const char* address, const std::string& replacement, const std::string& logged)
    {
        caFile_ = dir_.path() + "/ca.pem";
        std::ofstream(caFile_) << readWholeFile(EmulatorProcess::caFile());
        const std::string caFile = caFile_;
        clock_.onSleep = [caFile, replacement](int ms) {
            if (ms == REBOOT_WAIT_MS)
                std::ofstream(caFile, std::ios::trunc) << replacement;
        };
        EmulatorProcess emu(address, scenario());
        ASSERT_TRUE(emu.ready()) << emu.log();
        const int status = run(emu, {"-s"});
        EXPECT_EQ(exitStatusFor(status), 166) << status;
        EXPECT_EQ(console_, "");
        EXPECT_EQ(clock_.sleepsOf(REBOOT_WAIT_MS), 1);
        EXPECT_EQ(clock_.sleepsOf(RETRY_PAUSE_MS), 0);
        const std::string text = log();
        EXPECT_NE(text.find(logged), std::string::npos) << text;
        EXPECT_EQ(text.find("ROLLKIT_CV_ERR:4164:"), std::string::npos) << text;
        EXPECT_EQ(text.find("Retrying connection"), std::string::npos) << text;
    }
};

TEST_F(CertificateAfterRebootTest, ControllerNoLongerVerifiedEndsWith1017)
{
    const std::string otherCa = dir_.path() + "/other-ca.pem";
    ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                           "-subj /CN=other -keyout " +
                           dir_.path() + "/other-key.pem -out " + otherCa + " 2>/dev/null")
                              .c_str()),
              0);
    expectEndAtOnce("127.0.0.216", readWholeFile(otherCa),
                    "ROLLKIT_CV_ERR:1017:" + expected::IDENTITY_UNVERIFIED_MESSAGE);
}

TEST_F(CertificateAfterRebootTest, UnusableCaFileEndsWith1018)
{
    expectEndAtOnce("127.0.0.217", "no certificate here\n",
                    "ROLLKIT_CV_ERR:1018:" + expected::CA_FILE_UNUSABLE_MESSAGE);
}

TEST_F(UpdateProcedureTest, ThirtySecondsOfSilenceEndTheSupervisionOfALoneActive)
{
    // Event polls are held without answer, and the flash answer comes long after the silence: the
    // silence passes on the fast clock, but each of its 601 polls is a real exchange, which took
    // over 5 s on a loaded machine; an earlier answer would end the supervision first.
    EmulatorProcess emu("127.0.0.239", std::string(R"({"user": "admin", "password": "secret",
        "controllers": [{"bay": 1, "role": "ACTIVE", "fwVersion": "3.50"}],
        "timing": {"flashSteps": 3, "flashStepMs": 20, "flashAnswerDelayMs": 15000, "rebootDelayMs": 0,
                   "rebootDowntimeMs": 100},
        "faults": [{"operation": "getAllEvents", "kind": "noAnswer", "count": 0}]})"));
    ASSERT_TRUE(emu.ready()) << emu.log();
    rebootWaitOutlastsTheReboot(emu);
    EXPECT_EQ(run(emu, {"-SMPJTB"}), STATUS_UPDATE_FINISHED) << log();
    EXPECT_EQ(collapsedTags(console_), (std::vector<std::string>{"ft", "fs", "ar", "aa"})) << console_;
    // The polls of the flash, 50 ms apart, until more than 30 seconds passed without an event.
    EXPECT_EQ(clock_.sleepsOf(50), 30000 / 50 + 1);
}

TEST_F(UpdateProcedureTest, WholeFlashInOneBatchIsShownInFull)
{
    // The second poll is held past the Active's completion and dropped; the next one brings every event.
    // The flash takes half a second on an idle machine: the hold leaves it ten times that beside other
    // tests, and the flash answer comes later still, once that poll has been read.
    EmulatorProcess emu("127.0.0.240", scenario(R"("faults": [{"operation": "getAllEvents", "kind": "noAnswer",
        "occurrence": 2, "holdMs": 5000}])",
                                                ScenarioTiming{5, 7000, 100, 0}));
    ASSERT_TRUE(emu.ready()) << emu.log();
    std::vector<int> sleepsAtFlashLines;
    int sleeps = 0;
    clock_.onSleep = [&sleeps](int) { ++sleeps; };
    rebootWaitOutlastsTheReboot(emu);
    recorder_->onCall = [&](const std::string& call) {
        for (const char* tag :
             {"deployment sf ", "deployment sfc", "deployment sr", "deployment sa", "deployment af ", "deployment afc"})
            if (call.rfind(tag, 0) == 0)
                sleepsAtFlashLines.push_back(sleeps);
    };
    EXPECT_EQ(run(emu, {"-SMPJTB"}), STATUS_UPDATE_FINISHED) << log();
    EXPECT_EQ(collapsedTags(console_),
              (std::vector<std::string>{"ft", "fs", "sf", "sfc", "sr", "sa", "af", "afc", "ar", "aa"}))
        << console_;
    EXPECT_NE(console_.find("i cv sf 20\ni cv sf 40\ni cv sf 60\ni cv sf 80\ni cv sf 100\n"), std::string::npos)
        << console_;
    // Every line of the flash came out of one batch: no wait between the first and the last.
    ASSERT_FALSE(sleepsAtFlashLines.empty());
    EXPECT_EQ(sleepsAtFlashLines.front(), sleepsAtFlashLines.back());
}

// Controllers back at another version than the image flashed: no update, however well the flash went.
struct NotTakenCase {
    const char* name;
    const char* address; // one per case: ctest runs the cases at the same time
    const char* notTakenInBay1;
    const char* notTakenInBay2;
    bool throughIntermediate; // 3.50 to 3.60 through an image of 3.55
    std::vector<std::string> tags;
    std::string message;
};

class FlashNotTakenTest : public UpdateProcedureTest, public ::testing::WithParamInterface<NotTakenCase> {
protected:
    void TearDown() override { INTERMEDIATE_VERSIONS = saved_; }

    IntermediateTable saved_ = INTERMEDIATE_VERSIONS;
};

TEST_P(FlashNotTakenTest, EndsWith4170AndNoSuccess)
{
    const NotTakenCase& c = GetParam();
    if (c.throughIntermediate) {
        INTERMEDIATE_VERSIONS = {{0x355, "cv-3.55.img", false}, {INTERMEDIATE_END, "", false}};
        std::filesystem::create_directory(dir_.path() + "/archives");
        std::ofstream(dir_.path() + "/archives/cv-3.55.img", std::ios::binary)
            << imageBytes(ImageShape{1, 0, 14, 1, 3, 0x55});
    }
    EmulatorProcess emu(c.address, std::string(R"({"user": "admin", "password": "secret", "controllers": [
        {"bay": 1, "role": "ACTIVE", "fwVersion": "3.50", "syslog": "bay one: fell back", "flashesNotTaken": )") +
                                       c.notTakenInBay1 + R"(},
        {"bay": 2, "role": "STANDBY", "fwVersion": "3.50", "syslog": "bay two: fell back", "flashesNotTaken": )" +
                                       c.notTakenInBay2 + "}], " + scenarioTiming(FAST_TIMING) + "}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    const int status = run(emu, {"-SMPJTB"});
    EXPECT_EQ(status, STATUS_VERSION_NOT_TAKEN) << log();
    EXPECT_EQ(exitStatusFor(status), 170);
    EXPECT_EQ(collapsedTags(console_), c.tags) << console_;
    const std::string text = log();
    EXPECT_NE(text.find("ROLLKIT_CV_ERR:4170:" + c.message + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("finished successfully"), std::string::npos) << text;
    // The controllers' logs still tell what happened to the flash.
    expectInOrder(text, {"Active CV Log:\n", "bay one: fell back", "Standby CV Log:\n", "bay two: fell back"});
    // The first flash did not take on the bays named, and nothing was flashed after it.
    EXPECT_NE(emu.log().find("flash 1 does not take in bay"), std::string::npos) << emu.log();
    EXPECT_EQ(emu.log().find("flash 2 started"), std::string::npos) << emu.log();
}

const std::vector<std::string> WHOLE_FLASH = {"ft", "fs", "sf", "sfc", "sr", "sa", "af", "afc", "ar"};

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashNotTakenTest,
    ::testing::Values(NotTakenCase{"BothBackAtTheOldVersion", "127.0.0.145", "[1]", "[1]", false, WHOLE_FLASH,
                                   "The CV in bay 1 runs firmware 3.50 after the update, not 3.60. The CV in bay 2 "
                                   "runs firmware 3.50 after the update, not 3.60."},
                      NotTakenCase{"OnlyTheStandbyBackOld", "127.0.0.146", "[]", "[1]", false, WHOLE_FLASH,
                                   "The CV in bay 2 runs firmware 3.50 after the update, not 3.60."},
                      // The intermediate image gives the manager no lines, and the target is never flashed.
                      NotTakenCase{"IntermediateStepBackAtTheWrongVersion",
                                   "127.0.0.147",
                                   "[1]",
                                   "[]",
                                   true,
                                   {},
                                   "The CV in bay 1 runs firmware 3.50 after the update, not 3.55."}),
    [](const ::testing::TestParamInfo<NotTakenCase>& info) { return std::string(info.param.name); });

// The image is checked, then watched for 10 seconds, then uploaded: whatever happens to the file in
// between, the controller flashes the image that was checked or nothing.
struct ImageChangeCase {
    const char* name;
    const char* address; // one per case: ctest runs the cases at the same time
    bool duringUpload;   // else during the watch
    std::size_t padding; // bytes after the version block: room for a change to land mid-upload
    std::function<void(const std::string& image, const std::string& other)> change; // other: a 2.00 image
    int status;
    const char* flashed; // the version the emulator flashed; nullptr: no flash at all
};

class ImageChangeTest : public UpdateProcedureTest, public ::testing::WithParamInterface<ImageChangeCase> {};

constexpr int WATCH_POLL_MS = 500;

TEST_P(ImageChangeTest, FlashesTheCheckedImageOrNothing)
{
    const ImageChangeCase& c = GetParam();
    std::ofstream(image_, std::ios::binary) << imageBytes(ImageShape{}) << std::string(c.padding, '\0');
    const std::string other = dir_.path() + "/other.bin";
    std::ofstream(other, std::ios::binary)
        << imageBytes(ImageShape{1, 0, 14, 1, 2, 0x00}) << std::string(c.padding, '\0');
    EmulatorProcess emu(c.address, scenario());
    ASSERT_TRUE(emu.ready()) << emu.log();
    bool changed = false;
    const auto change = [&] {
        if (!changed)
            c.change(image_, other);
        changed = true;
    };
    if (c.duringUpload)
        recorder_->onCall = [&](const std::string& call) {
            if (call == "log " + expected::UPLOADING)
                change();
        };
    else
        clock_.onSleep = [&](int ms) {
            if (ms == WATCH_POLL_MS)
                change();
        };
    const int status = run(emu, {"-s"});
    ASSERT_TRUE(changed);
    EXPECT_EQ(status, c.status) << log();
    EXPECT_EQ(exitStatusFor(status), c.status == STATUS_UPDATE_FINISHED ? 20 : 166);
    if (c.flashed != nullptr) {
        EXPECT_NE(emu.log().find(std::string("flash 1 started, image version ") + c.flashed), std::string::npos)
            << emu.log();
    } else {
        EXPECT_EQ(emu.log().find("flash 1 started"), std::string::npos) << emu.log();
        // The changed bytes went out (the change hit before the stream ended) and were never flashed.
        EXPECT_NE(emu.log().find("request uploadFile"), std::string::npos) << emu.log();
        EXPECT_NE(log().find("ROLLKIT_CV_ERR:1020:Firmware file " + image_ +
                             " changed after it was checked; it was not flashed.\n"),
                  std::string::npos)
            << log();
    }
}

void replaceWith(const std::string& image, const std::string& replacement)
{
    ASSERT_EQ(std::rename(image.c_str(), (image + ".away").c_str()), 0);
    ASSERT_EQ(std::rename(replacement.c_str(), image.c_str()), 0);
}

void rewriteInPlace(const std::string& image, const std::string& with)
{
    std::ofstream(image, std::ios::binary | std::ios::in | std::ios::out) << readWholeFile(with);
}

constexpr std::size_t LARGE = 64u << 20;

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageChangeTest,
    ::testing::Values(ImageChangeCase{"ReplacedByAnotherImageDuringTheWatch", "127.0.0.149", false, 0, replaceWith,
                                      STATUS_UPDATE_FINISHED, "3.60"},
                      ImageChangeCase{"ReplacedByAFifoDuringTheWatch", "127.0.0.157", false, 0,
                                      [](const std::string& image, const std::string&) {
                                          ASSERT_EQ(std::rename(image.c_str(), (image + ".away").c_str()), 0);
                                          ASSERT_EQ(mkfifo(image.c_str(), 0600), 0);
                                      },
                                      STATUS_UPDATE_FINISHED, "3.60"},
                      ImageChangeCase{"RewrittenInPlaceDuringTheWatch", "127.0.0.158", false, 0, rewriteInPlace,
                                      STATUS_OTHER_FAILURE, nullptr},
                      // Only the bytes after the version block change, long before the stream reaches them.
                      ImageChangeCase{"RewrittenInPlaceDuringTheUpload", "127.0.0.159", true, LARGE,
                                      [](const std::string& image, const std::string&) {
                                          std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
                                          file.seekp(-100, std::ios::end);
                                          file << "changed";
                                      },
                                      STATUS_OTHER_FAILURE, nullptr}),
    [](const ::testing::TestParamInfo<ImageChangeCase>& info) { return std::string(info.param.name); });

// A SIGTERM or SIGINT is reported in the mode the user chose, whatever the procedure is doing.
struct SignalCase {
    const char* name;
    const char* address; // one per case: ctest runs the cases at the same time
    int signalNumber;
    std::vector<std::string> options;
    int atSleepMs; // the wait the signal comes in: the reboot wait or a pause between attempts; 0: during the flash
    bool quiet;
    std::string consoleEnd; // the interactive console's last lines
};

class UpdateSignalTest : public UpdateProcedureTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(UpdateSignalTest, EndsTheRunWith120)
{
    const SignalCase& c = GetParam();
    EmulatorProcess emu(c.address, scenario("", NEVER_BACK_TIMING));
    ASSERT_TRUE(emu.ready()) << emu.log();
    address_ = emu.address();
    const ChildEnding ending = runInChild([&] {
        if (!blockTerminationSignals() || !startSignalThread(app_))
            _exit(98);
        const auto terminate = [&c] {
            kill(getpid(), c.signalNumber);
            for (;;)
                pause();
        };
        if (c.atSleepMs != 0)
            clock_.onSleep = [&](int ms) {
                if (ms == c.atSleepMs)
                    terminate();
            };
        else
            recorder_->onCall = [&](const std::string& call) {
                if (call.rfind("progress " + expected::STANDBY_LABEL, 0) == 0 || call.rfind("deployment sf ", 0) == 0)
                    terminate();
            };
        ArgumentVector args(commandLine(emu, c.options));
        runSequence(app_, args.argc(), args.argv());
    });
    EXPECT_EQ(ending.exitStatus, 120) << ending.output;
    // The wait lines redrawn in place are cleared before the signal's lines.
    const std::string out = visibleLines(ending.output);
    const std::string& consoleEnd = c.consoleEnd;
    if (c.quiet) {
        EXPECT_EQ(out.find("Error"), std::string::npos) << out;
        EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
        EXPECT_EQ(out.find("i cv aa"), std::string::npos) << out;
    } else {
        ASSERT_GE(out.size(), consoleEnd.size()) << out;
        EXPECT_EQ(out.substr(out.size() - consoleEnd.size()), consoleEnd) << ending.output;
    }
    EXPECT_NE(log().find(expected::TERMINATED_ENTRY + "\n"), std::string::npos) << log();
}

using expected::BOTH_FLASHED;
using expected::FLASH_WARNING;
using expected::TERMINATED;

INSTANTIATE_TEST_SUITE_P(
    Phases, UpdateSignalTest,
    ::testing::Values(
        SignalCase{"InteractiveDuringTheFlash", "127.0.0.236", SIGTERM, {}, 0, false, FLASH_WARNING + TERMINATED},
        SignalCase{"DeploymentDuringTheFlash", "127.0.0.241", SIGTERM, {"-SMPJTB"}, 0, true, ""},
        SignalCase{"InteractiveDuringTheRebootWait",
                   "127.0.0.148",
                   SIGHUP,
                   {},
                   REBOOT_WAIT_MS,
                   false,
                   expected::REBOOTING + "\n" + BOTH_FLASHED + TERMINATED},
        SignalCase{"InteractiveDuringQuietRediscovery",
                   "127.0.0.242",
                   SIGTERM,
                   {},
                   RETRY_PAUSE_MS,
                   false,
                   expected::REBOOTING + "\n" + BOTH_FLASHED + TERMINATED},
        SignalCase{"SilentDuringQuietRediscovery", "127.0.0.243", SIGTERM, {"-s"}, RETRY_PAUSE_MS, true, ""},
        SignalCase{"InteractiveSigintDuringQuietRediscovery",
                   "127.0.0.244",
                   SIGINT,
                   {},
                   RETRY_PAUSE_MS,
                   false,
                   expected::REBOOTING + "\n" + BOTH_FLASHED + TERMINATED}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

} // namespace

// The line that announces each image of an update.
namespace {

TEST(UpdateStepText, NamesTheVersionAndTheStepWhenThereAreSeveral)
{
    struct Case {
        int version;
        int step;
        int total;
        std::string text;
    };
    for (const Case& c : {Case{0x360, 0, 0, expected::UPDATING_TO_VERSION + "3.60 ..."},
                          Case{0x205, 0, 0, expected::UPDATING_TO_VERSION + "2.05 ..."},
                          Case{0x300, 1, 3, expected::UPDATING_TO_VERSION + "3.00 ... Step 1 of 3"},
                          Case{0x310, 2, 3, expected::UPDATING_TO_VERSION + "3.10 ... Step 2 of 3"},
                          Case{0x320, 3, 3, expected::UPDATING_TO_VERSION + "3.20 ... Step 3 of 3"}}) {
        EXPECT_EQ(updateStepText(c.version, c.step, c.total), c.text);
    }
}

} // namespace

// The line a check run ends with.
namespace {

TEST(WouldUpdateText, NamesEachControllerInBayOrderAndTheSteps)
{
    EnclosureRecord two;
    two.activeBay = 2;
    two.standbyBay = 1;
    two.info[1].fwVersionCode = 0x350;
    two.info[2].fwVersionCode = 0x370;
    UpgradePath path;
    EXPECT_EQ(wouldUpdateText(two, path, false, 0x360),
              "Would update bay 1 (Standby) from 3.50 to 3.60 and bay 2 (Active) from 3.70 to 3.60");

    EnclosureRecord alone;
    alone.activeBay = 2;
    alone.info[2].fwVersionCode = 0x260;
    EXPECT_EQ(wouldUpdateText(alone, path, false, 0x360), "Would update bay 2 (Active) from 2.60 to 3.60");

    path.stepCount = 1;
    path.steps[0] = IntermediateStep{0x300, "fw_3.00", true};
    EXPECT_EQ(wouldUpdateText(alone, path, true, 0x320),
              "Would update bay 2 (Active) from 2.60 to 3.20 in 2 steps: 3.00 and 3.20");
}

} // namespace
