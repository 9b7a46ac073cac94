/*
 * Checks the program's console output at three levels. The Output tests call the application
 * object directly and compare stdout and the log with exact texts for each output mode. The
 * table-driven tests cover the reporter's calls and the progress line's layout, one row per case.
 * The last test runs a whole update against an emulator process on a terminal of a given width,
 * then examines the transcript both as it was drawn and as it remains on the screen.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <functional>
#include <string>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/EmulatorProcess.h"
#include "support/ExpectedTexts.h"
#include "support/TerminalRun.h"
#include "support/TestSupport.h"
#include "support/UpdateScenario.h"
#include "support/WholeUpdateTest.h"
#include "base/Status.h"
#include "app/Application.h"
#include "app/Console.h"

namespace {

enum class Mode { Interactive, Silent, Deployment };

// One application object is taken through several modes, so both flags are set each time and
// outputMode is derived from them afterwards; changing the flags alone would leave the old mode in
// force.
void setMode(cvUpgrade& app, Mode mode)
{
    app.settings.silent = mode == Mode::Silent;
    app.settings.deploymentMode = mode == Mode::Deployment;
    app.outputMode = outputModeFor(app.settings);
}

class Output : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp failing leaves the path empty, and the log would then be aimed at the root
        // directory. The fatal failure skips the test body.
        ASSERT_FALSE(dir.path().empty());
        app.settings.logPath = dir.path() + "/cv.log";
    }
    std::string log() { return readWholeFile(app.settings.logPath); }

    // Declared before app, so it is destroyed after it: the directory outlasts the object that
    // writes into it.
    TemporaryDirectory dir;
    cvUpgrade app;
};

TEST_F(Output, ReportStatusPerMode)
{
    // The message of 4120, 4168 and 4021 comes from the code, so the text passed with them must
    // not appear. 4020 is printed without "Error:" and logged without the error prefix. Silent and
    // deployment modes leave the console empty but log the same way.
    const struct {
        Mode mode;
        int code;
        std::string text;
        std::string console;
        std::string logEntry;
    } cases[] = {
        {Mode::Interactive, 4120, "ignored", expected::TERMINATED, expected::TERMINATED_ENTRY + "\n"},
        {Mode::Interactive, 4168, "", "\nError: 4168: " + expected::DISCOVERY_FILE_FAILED_MESSAGE + "\n\n",
         "ROLLKIT_CV_ERR:4168:" + expected::DISCOVERY_FILE_FAILED_MESSAGE + "\n"},
        {Mode::Interactive, 4021, "x", "\nError: 4021: \n\n", "ROLLKIT_CV_ERR:4021:\n"},
        {Mode::Interactive, 4020, "all good", "\nall good\n\n", "all good\n"},
        {Mode::Silent, 4166, "quiet failure", "", "ROLLKIT_CV_ERR:4166:quiet failure\n"},
        {Mode::Deployment, 4020, "all good", "", "all good\n"},
    };
    for (const auto& c : cases) {
        // The log grows by appending; without the removal the second case would find the first
        // one's entry in front of its own.
        std::remove(app.settings.logPath.c_str());
        setMode(app, c.mode);
        ::testing::internal::CaptureStdout();
        app.reportStatus(c.text, c.code);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.console) << c.code;
        EXPECT_EQ(stampsMarked(log()), "@ " + c.logEntry);
    }
}

TEST_F(Output, SayPrintsUnlessQuietAndAlwaysLogs)
{
    for (const Mode mode : {Mode::Interactive, Mode::Silent, Mode::Deployment}) {
        std::remove(app.settings.logPath.c_str());
        setMode(app, mode);
        ::testing::internal::CaptureStdout();
        app.say("%s\n\n", "Connecting to CV, please wait...");
        const std::string console = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(console, mode == Mode::Interactive ? "Connecting to CV, please wait...\n\n" : "");
        // The entry ends in a single newline although the console format has two, and it is the
        // same in the quiet modes.
        EXPECT_EQ(stampsMarked(log()), "@ Connecting to CV, please wait...\n");
    }
}

TEST_F(Output, SayTakesTheTextLiterally)
{
    ::testing::internal::CaptureStdout();
    // The argument holds conversions that would read or write missing arguments if the composed
    // text were used as a format a second time.
    app.say("\n%s\n", "100%d %s %n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n100%d %s %n\n");
}

TEST_F(Output, LinesOfAllRunsAccumulate)
{
    EXPECT_EQ(app.writeLog("\n", LOG_PLAIN, true), 0);
    EXPECT_EQ(app.writeLog(">>>>>> Session Started <<<<<<", LOG_PLAIN, false), 0);
    EXPECT_EQ(app.writeLog("second", LOG_PLAIN, false), 0);
    // The first entry is a newline without a stamp plus the newline that ends each entry, which
    // gives the two at the start. The stamped lines follow in call order, with "@ " in place of
    // the stamp.
    EXPECT_EQ(stampsMarked(log()), "\n\n@ >>>>>> Session Started <<<<<<\n@ second\n");
}

TEST_F(Output, NoLogYetWritesNothing)
{
    app.settings.logPath.clear();
    ::testing::internal::CaptureStdout();
    // Even an error code returns 0 here: having no log path yet is not a failure to write.
    EXPECT_EQ(app.writeLog("text", 4166, false), 0);
    app.reportStatus("", 4120);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected::TERMINATED);
}

TEST_F(Output, UnwritableLogReportsOnTheConsoleOnly)
{
    // A directory cannot be opened for appending.
    app.settings.logPath = dir.path();
    // The hint names the parent directory first and the entry in it second. For a directory
    // /tmp/cvapp-Ab12Cd it ends in "/tmp: cvapp-Ab12Cd: Is a directory".
    const std::string parent = std::filesystem::path(dir.path()).parent_path();
    const std::string name = std::filesystem::path(dir.path()).filename();
    const struct {
        Mode mode;
        std::string console;
    } cases[] = {
        // The error, then the directory and the reason of the call that failed.
        {Mode::Interactive, "\nError: 4167: " + expected::LOG_FILE_FAILED_MESSAGE + "\n\n" + expected::DIRECTORY_HINT +
                                parent + ": " + name + ": Is a directory\n\n"},
        {Mode::Silent, ""},
        {Mode::Deployment, ""},
    };
    for (const auto& c : cases) {
        setMode(app, c.mode);
        ::testing::internal::CaptureStdout();
        // The code is returned in every mode, so a caller learns of the failure even when the
        // console stays silent.
        EXPECT_EQ(app.writeLog("text", LOG_PLAIN, false), 4167);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.console);
    }
}

TEST_F(Output, DiscoveryFile)
{
    app.settings.discoveryFilePath = dir.path() + "/cvdata.xml";
    EXPECT_EQ(app.writeDiscoveryFile("<old>longer content</old>"), 0);
    // Writing a shorter text over a longer one shows that the file is replaced: leftover bytes
    // would follow "<cv/>".
    EXPECT_EQ(app.writeDiscoveryFile("<cv/>"), 0);
    EXPECT_EQ(readWholeFile(app.settings.discoveryFilePath), "<cv/>");
    EXPECT_EQ(app.writeDiscoveryFile(""), 0);
    struct stat entry {};
    // An empty text must still leave a file behind. Reading it back could not prove that, as a
    // missing file also reads as empty.
    ASSERT_EQ(stat(app.settings.discoveryFilePath.c_str(), &entry), 0);
    EXPECT_EQ(entry.st_size, 0);

    // Here the directory itself does not exist, so the hint names it and the reason, with no entry
    // name between them as in the log file's case.
    app.settings.discoveryFilePath = dir.path() + "/missing/cvdata.xml";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(app.writeDiscoveryFile("<cv/>"), 4168);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\nError: 4168: " + expected::DISCOVERY_FILE_FAILED_IN + app.settings.discoveryFilePath + "\n\n" +
                  expected::DIRECTORY_HINT + dir.path() + "/missing: No such file or directory\n\n");
    EXPECT_EQ(log(), "") << "file errors are not logged";
}

// What each call of the procedure puts on the console, per output mode.
struct ChannelCase {
    const char* name;
    // Takes the reporter rather than the application, so a row can exercise one reporter call
    // without knowing the mode it runs in.
    std::function<void(cvReporter&)> call;
    std::string interactive;
    std::string silent;
    std::string deployment;
};

// Uses WithParamInterface because Output already derives from ::testing::Test; TestWithParam would
// bring in a second copy of that base.
class ConsoleChannelTest : public Output, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ConsoleChannelTest, PrintsOnlyInTheModesThatShowIt)
{
    const ChannelCase& c = GetParam();
    for (const Mode mode : {Mode::Interactive, Mode::Silent, Mode::Deployment}) {
        setMode(app, mode);
        ::testing::internal::CaptureStdout();
        // The same call is repeated in all three modes on one object, so it must not depend on
        // what an earlier mode printed.
        c.call(app.consoleReporter);
        const std::string expected = mode == Mode::Interactive ? c.interactive
                                     : mode == Mode::Silent    ? c.silent
                                                               : c.deployment;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected) << "mode " << static_cast<int>(mode);
    }
    EXPECT_EQ(log(), "") << "none of these is logged";
}

// The bar has 25 cells, one for each full 4 percent: 37 fills 9 and leaves 16 blank. Deployment
// mode replaces the bar with lines of its own, "i cv " before the text. The debug row is empty
// everywhere because the fixture does not turn debug on.
INSTANTIATE_TEST_SUITE_P(
    Calls, ConsoleChannelTest,
    ::testing::Values(
        ChannelCase{"ProgressBar",
                    [](cvReporter& out) { out.progress("Uploading firmware:  ", 37, ProgressTrailer::rate(2)); },
                    "\rUploading firmware:  [#########                ]  37%     2 KB/sec", "", ""},
        ChannelCase{"ProgressEnd", [](cvReporter& out) { out.endProgress(); }, "\n", "", ""},
        ChannelCase{"ShownText", [](cvReporter& out) { out.show("Standby CV rebooted  \n"); },
                    "Standby CV rebooted  \n", "", ""},
        ChannelCase{"DeploymentLine", [](cvReporter& out) { out.deploymentLine("sf 40"); }, "", "", "i cv sf 40\n"},
        ChannelCase{"DebugTextWithoutDebug", [](cvReporter& out) { out.debugText("  Maximum queue size\n"); }, "", "",
                    ""}),
    [](const ::testing::TestParamInfo<ChannelCase>& info) { return std::string(info.param.name); });

TEST_F(Output, DebugTextOnlyWithDebug)
{
    // The counterpart of the DebugTextWithoutDebug row: the same call does print once the setting
    // is on, with the text unchanged.
    app.settings.debug = true;
    ::testing::internal::CaptureStdout();
    app.consoleReporter.debugText("  Maximum queue size         :    2 \n\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  Maximum queue size         :    2 \n\n");
}

// The console's progress line, drawn in place.
struct LineCase {
    const char* name;
    const char* label;
    // May lie outside 0 to 100; the bar is limited to its cells, but the number is printed as
    // given.
    int value;
    ProgressTrailer trailer;
    // Decides whether a queue size trailer is shown; the rate and stall rows are drawn without it.
    bool debug;
    // Starts with a carriage return and has no newline, so the next drawing begins in the same
    // place.
    const char* line;
};

class ProgressLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineTest, DrawsLabelBarPercentageAndTrailer)
{
    const LineCase& c = GetParam();
    cvUpgrade app;
    app.settings.debug = c.debug;
    ::testing::internal::CaptureStdout();
    app.drawProgress(c.label, c.value, 4, c.trailer);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
}

// At 4 percent a cell, 20 fills 5 cells and 40 fills 10, while 180 stops at 25 and -5 fills none.
// A negative rate leaves the trailer out. Stalls are capped at 9999 seconds, so 123456 still takes
// four digits. A queue size is padded to three digits, "[  3]", and grows when it needs more,
// "[4096]".
INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressLineTest,
    ::testing::Values(
        LineCase{"UploadWithRate", "Uploading firmware:  ", 20, ProgressTrailer::rate(512), false,
                 "\rUploading firmware:  [#####                    ]  20%   512 KB/sec"},
        // The stall note takes the rate's twelve columns, so either overwrites the other in place.
        LineCase{"UploadStalled", "Uploading firmware:  ", 20, ProgressTrailer::stalled(17), false,
                 "\rUploading firmware:  [#####                    ]  20% stall   17s"},
        LineCase{"LongestStallKeepsTheWidth", "Uploading firmware:  ", 20, ProgressTrailer::stalled(123456), false,
                 "\rUploading firmware:  [#####                    ]  20% stall 9999s"},
        LineCase{"UploadWithoutRate", "Uploading firmware:  ", 20, ProgressTrailer::rate(-1), false,
                 "\rUploading firmware:  [#####                    ]  20%"},
        LineCase{"QueueSizeInDebugMode", "Updating Active CV:  ", 40, ProgressTrailer::queueSize(3), true,
                 "\rUpdating Active CV:  [##########               ]  40%     Queue size: [  3]"},
        LineCase{"NoQueueSizeOutsideDebugMode", "Updating Active CV:  ", 40, ProgressTrailer::queueSize(3), false,
                 "\rUpdating Active CV:  [##########               ]  40%"},
        LineCase{"PayloadAboveHundredKeepsItsPercentage", "Updating Standby CV: ", 180, ProgressTrailer::queueSize(1),
                 false, "\rUpdating Standby CV: [#########################] 180%"},
        LineCase{"NegativePayloadDrawsAnEmptyBar", "Updating Standby CV: ", -5, ProgressTrailer::queueSize(1), false,
                 "\rUpdating Standby CV: [                         ]  -5%"},
        // A batch of 4096 events is a queue size like any other, never a transfer rate.
        LineCase{"LargeBatchShowsItsQueueSize", "Updating Active CV:  ", 40, ProgressTrailer::queueSize(4096), true,
                 "\rUpdating Active CV:  [##########               ]  40%     Queue size: [4096]"},
        LineCase{"FlashBarWithoutTrailer", "Updating Active CV:  ", 40, ProgressTrailer::none(), true,
                 "\rUpdating Active CV:  [##########               ]  40%"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(ProgressLine, EndsWithANewlineOnlyOnAnInteractiveConsole)
{
    // This local type hides the enumeration of the same name and carries the two flags directly.
    struct Mode {
        bool silent;
        bool deployment;
        const char* output;
    };
    for (const Mode& mode : {Mode{false, false, "\n"}, Mode{true, false, ""}, Mode{false, true, ""}}) {
        cvUpgrade app;
        app.settings.silent = mode.silent;
        app.settings.deploymentMode = mode.deployment;
        app.outputMode = outputModeFor(app.settings);
        ::testing::internal::CaptureStdout();
        app.endProgressLine();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), mode.output)
            << "silent " << mode.silent << " deployment " << mode.deployment;
    }
}

} // namespace

namespace {

// The enclosure flashes in a few more steps; the image takes a few
// megabytes, so the upload line is redrawn many times.
const ScenarioTiming WIDTH_TIMING = {5, 400, 100, 20};

// The widest line drawn in place: of each line of the transcript that holds a
// carriage return of its own (a redraw), the longest piece between them.
std::size_t widestRedraw(const std::string& transcript, int& redrawnLines)
{
    // Works on bytes, which equal columns as long as the drawn text is ASCII. For "\rab\rabcd\r\n"
    // the final return is dropped, the pieces are "", "ab" and "abcd", the result is 4 and one
    // line is counted, however often it was redrawn.
    std::size_t widest = 0;
    redrawnLines = 0;
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back(); // the terminal's own carriage return before its line feed
        // Text printed once may be wider than the terminal without harm; only lines drawn over
        // themselves are measured.
        if (line.find('\r') == std::string::npos)
            continue;
        ++redrawnLines;
        std::istringstream pieces(line);
        for (std::string piece; std::getline(pieces, piece, '\r');)
            widest = std::max(widest, piece.size());
    }
    return widest;
}

class ConsoleWidth : public WholeUpdateTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConsoleWidth, LinesDrawnInPlaceNeverWrap)
{
    const int columns = GetParam();
    // Each width has a loopback address of its own, so the two instances do not meet at one
    // emulator even if they run side by side.
    const std::string address = columns == 40 ? "127.0.0.157" : "127.0.0.158";
    ImageShape big;
    // 4 << 20 is 4194304 bytes, enough for the upload bar to be redrawn during the transfer.
    big.firstSectionSize = 4u << 20;
    std::ofstream(image_, std::ios::binary | std::ios::trunc) << imageBytes(big);
    EmulatorProcess emu(address, updateScenario("", WIDTH_TIMING));
    ASSERT_TRUE(emu.ready()) << emu.log();
    TerminalRunSetup setup;
    setup.words = updateCommandLine(address, image_, dir_.path());
    setup.speedup = 200;
    setup.columns = columns;
    const TerminalSession run = runUpdateOnTerminal(setup);
    // The checks below need the complete transcript, so a run that did not finish ends the test
    // here.
    ASSERT_TRUE(run.finished) << run.output;
    // A completed update is expected to exit with 20, not 0.
    EXPECT_EQ(run.exitStatus, 20) << run.output;
    int redrawnLines = 0;
    // Strictly less: at 40 columns the widest allowed piece is 39. Once a line wraps, a carriage
    // return goes back only to the start of its last row, and the next drawing leaves the upper
    // part standing. The call also sets redrawnLines, so it has to come before the check of that
    // count.
    EXPECT_LT(widestRedraw(run.output, redrawnLines), static_cast<std::size_t>(columns)) << run.output;
    // The upload, both flash phases and the waits were drawn in place.
    EXPECT_GE(redrawnLines, 4) << run.output;
    // What stays on the screen: one line per bar, the waits cleared, then the summary.
    const std::string shown = visibleLines(run.output);
    for (const char* label : {"Uploading firmware:", "Updating Standby CV:", "Updating Active CV:"}) {
        const std::size_t first = shown.find(label);
        ASSERT_NE(first, std::string::npos) << label << "\n" << shown;
        // The search resumes one character past the first match, so a hit means the bar was left
        // on the screen twice.
        EXPECT_EQ(shown.find(label, first + 1), std::string::npos) << label << "\n" << shown;
    }
    // The waits count down in a line that must be erased; none of that text may remain.
    EXPECT_EQ(shown.find("s left"), std::string::npos) << shown;
    EXPECT_NE(shown.find(expected::UPDATED_SUMMARY + "  Time taken: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("  Log file: " + dir_.path() + "/qz/log/" + address + "/cv.log\n"), std::string::npos)
        << shown;
}

// An upload line with its rate, as in the table above, takes 66 columns: 21 for the label, 27 for
// the bar, 5 for the percentage and 13 for the rate. It fits in 80 but not in 40, so the narrow
// run passes only if the line is shortened.
INSTANTIATE_TEST_SUITE_P(Columns, ConsoleWidth, ::testing::Values(40, 80));

} // namespace
