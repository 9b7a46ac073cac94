// The status vocabulary: the message, the exit status and the step status of every code.
#include <gtest/gtest.h>

#include "base/Status.h"
#include "support/ExpectedTexts.h"

namespace {

// One row: statusMessage gets code and text, and must return exactly expected.
struct MessageCase {
    int code;
    std::string text;
    std::string expected;
};

TEST(StatusMessage, FixedMessagesIgnoreTheTextAndOthersPassItOn)
{
    // 1017 with a pin for its text: the presented key matched none of the pins given.
    const std::string pin = "sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";
    // Rows with the text "x" or "ignored" must drop it. Codes 1010 and 4171 append a path to their
    // sentence, and 1018 puts its text between a sentence and the advice. Code 1017 depends on the
    // text: a reason is followed by advice, a pin appears twice, as the key presented and as the
    // value to pin. The rows from 4166 on return their text unchanged, including 1019, whose text
    // mentions another code that must not be picked up.
    const MessageCase cases[] = {
        {0, "ignored", ""},
        {1006, "ignored", ""},
        {4021, "ignored", ""},
        {1000, "x", expected::EVENTS_CONNECTION_FAILED_MESSAGE},
        {1001, "x", expected::EVENTS_CONNECTION_FAILED_MESSAGE},
        {1002, "x", "Only one connection is allowed."},
        {1003, "x", "Corvanel event process manually terminated."},
        {1004, "x", "Client sent invalid command request."},
        {1005, "x", "Corvanel command failed"},
        {1007, "x", "Corvanel Event connection failed."},
        {1008, "x", "Client cannot initialize Corvanel request."},
        {1009, "x", "Invalid Port Number provided in target information."},
        {1010, "/tmp/fw.bin", expected::FILE_INACCESSIBLE_MESSAGE + "/tmp/fw.bin"},
        {4022, "ignored", expected::CHECK_WOULD_UPDATE_MESSAGE},
        {4171, "/tmp/out/result.json", expected::RESULT_FILE_FAILED_MESSAGE + "/tmp/out/result.json"},
        {1011, "x", expected::CHECKSUM_MISMATCH_MESSAGE},
        {1012, "x", expected::SUBSCRIBE_FAILED_MESSAGE},
        {1013, "x", expected::UNREACHABLE_MESSAGE},
        {1014, "x", "Client has not login to the CV or CV rebooted unexpectedly."},
        {1015, "x",
         "Connection with Corvanel ended unexpectedly. Verify the target device can be accessed and it is working "
         "properly."},
        {1016, "x", "Client failed to initialize shared event information correctly."},
        {1017, "certificate verify failed",
         expected::IDENTITY_UNVERIFIED_MESSAGE + "certificate verify failed" + expected::IDENTITY_UNVERIFIED_ADVICE},
        {1017, pin,
         expected::IDENTITY_UNVERIFIED_MESSAGE + expected::KEY_NOT_PINNED + pin + expected::KEY_MATCHES_NO_PIN + pin +
             "."},
        {1018, "/tmp/ca.pem: not a regular file",
         expected::CA_FILE_UNUSABLE_MESSAGE + "/tmp/ca.pem: not a regular file" + expected::CA_FILE_UNUSABLE_ADVICE},
        {4060, "x", expected::SAME_VERSION_MESSAGE},
        {4080, "x", expected::NEWER_INSTALLED_MESSAGE},
        {4081, "x", expected::FLASH_RUNNING_MESSAGE},
        {4120, "anything", expected::TERMINATED_MESSAGE},
        {4162, "x", expected::NOT_ON_ACTIVE_MESSAGE},
        {4167, "x", expected::LOG_FILE_FAILED_MESSAGE},
        {4168, "x", expected::DISCOVERY_FILE_FAILED_MESSAGE},
        {9999, "x", "Corvanel encountered an unknown error"},
        {4166, "Client cannot allocate enough memory", "Client cannot allocate enough memory"},
        {4020, expected::UPDATE_FINISHED, expected::UPDATE_FINISHED},
        {4140, "", ""},
        {216, "controller text", "controller text"},
        {1999, "unlisted", "unlisted"},
        {1019, "Service down (controller error 4020)", "Service down (controller error 4020)"},
    };
    for (const MessageCase& c : cases)
        EXPECT_EQ(statusMessage(c.code, c.text), c.expected) << "code " << c.code;
}

TEST(ExitStatus, MapsEveryRangeOfStatusCodes)
{
    // Statuses from 4001 to 4999 lose 4000, so 4020 gives 20 and 4999 gives 999, while the bounds
    // 4000 and 5000 stay as they are. Below 1000 only 5, 8, 150, 216 and 292 have a value of their
    // own and the others give 165. Of the client codes, 1013 gives 101 and 1019 gives 165; the
    // other listed ones from 1001 to 1999 give 166.
    const struct {
        int status;
        int expected;
    } cases[] = {
        {0, 0},       {5, 162},     {8, 161},     {150, 160},  {151, 165},  {216, 80},   {292, 80},   {1, 165},
        {299, 165},   {300, 165},   {1013, 101},  {1001, 166}, {1015, 166}, {1016, 166}, {1017, 166}, {1018, 166},
        {1999, 166},  {1000, 1000}, {9999, 9999}, {4020, 20},  {4021, 21},  {4060, 60},  {4101, 101}, {4120, 120},
        {4140, 140},  {4141, 141},  {4166, 166},  {4167, 167}, {4169, 169}, {4001, 1},   {4999, 999}, {5000, 5000},
        {4000, 4000}, {1019, 165},  {4022, 22},   {4171, 171},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exitStatusFor(c.status), c.expected) << "status " << c.status;
}

// The parent sees only the low 8 bits; none of these may read as success.
TEST(ExitStatus, NoFailureEndsInAZeroExitValue)
{
    // Each of these would have low bits of zero if passed on: 512 is twice 256, and 4256 less 4000
    // is 256. They are turned into 165 instead.
    for (const int status : {256, 512, 768, 4256, 4512, 8192, -256, 65536})
        EXPECT_EQ(exitStatusFor(status), 165) << "status " << status;
    // The one status that is no failure: the versions printed for "-V".
    for (int status = 1; status <= 10000; ++status) {
        // Tries the whole span from 1 to 10000, so a newly added mapping that lands on a multiple
        // of 256 is caught without a row of its own.
        if (status != STATUS_VERSION_SHOWN) {
            EXPECT_NE(exitStatusFor(status) & 0xFF, 0) << "status " << status;
        }
    }
    EXPECT_EQ(exitStatusFor(STATUS_VERSION_SHOWN), 0);
}

// A controller number without a status of its own never reads as an outcome of the run.
TEST(ExitStatus, EveryUnnamedControllerNumberGives165)
{
    for (int code = 1; code <= 999; ++code) {
        // These five have exit values of their own, checked in the table above. A controller
        // number that gets one later has to be added here as well.
        if (code == 5 || code == 8 || code == 150 || code == 216 || code == 292)
            continue;
        EXPECT_EQ(exitStatusFor(code), 165) << "controller code " << code;
    }
}

TEST(StepStatus, MapsCommandAndControllerErrorsToStepStatuses)
{
    // Codes 31, 148, 1003 and 1006 count as no error; their neighbours 30, 32, 147 and 149 keep
    // their number, which shows that single values are meant and not ranges. Most client codes
    // become 4166, but 1013 becomes 4101, and 1015, 1016, 1018 and 1019 stay. Code 9999 becomes
    // 4166 as well, while 9998 and 10000 stay.
    const struct {
        int code;
        int status;
    } cases[] = {
        {0, 0},       {31, 0},      {148, 0},     {1003, 0},    {1006, 0},    {1000, 4166}, {1001, 4166},
        {1002, 4166}, {1004, 4166}, {1005, 4166}, {1007, 4166}, {1008, 4166}, {1009, 4166}, {1010, 4166},
        {1011, 4166}, {1012, 4166}, {1014, 4166}, {1017, 4166}, {9999, 4166}, {1013, 4101}, {1, 1},
        {5, 5},       {30, 30},     {32, 32},     {147, 147},   {149, 149},   {150, 150},   {999, 999},
        {1015, 1015}, {1016, 1016}, {1018, 1018}, {1019, 1019}, {4166, 4166}, {9998, 9998}, {10000, 10000},
    };
    for (const auto& c : cases) {
        // Names the code when a row fails, since many rows share the same status.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(stepStatusFor(c.code), c.status);
    }
}

// Named codes keep the integer values that callers of the program rely on.
TEST(StatusNames, KeepTheirContractValues)
{
    // Compared with plain numbers on purpose: code that uses the names would go on agreeing with
    // itself after a change of value, and only this test would notice.
    EXPECT_EQ(STATUS_UPDATE_FINISHED, 4020);
    EXPECT_EQ(STATUS_NOTHING_TO_DO, 4021);
    EXPECT_EQ(STATUS_CHECK_WOULD_UPDATE, 4022);
    EXPECT_EQ(STATUS_RESULT_FILE, 4171);
    EXPECT_EQ(STATUS_CANCELLED, 4120);
    EXPECT_EQ(STATUS_NOT_BACK_AFTER_REBOOT, 4164);
    EXPECT_EQ(STATUS_OTHER_FAILURE, 4166);
    // This is the controller's own number, not an exit value; the exit table above turns 150 into
    // 160.
    EXPECT_EQ(CONTROLLER_PASSWORD_REFUSED, 150);
    EXPECT_EQ(LOG_PLAIN, 0x11111111);
}

} // namespace
