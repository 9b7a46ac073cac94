// What a finished command's outcome makes of an update step: which controller
// and command-layer errors stop it, and what is reported of them.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "base/Status.h"
#include "support/ConnectedContext.h"
#include "support/ExpectedTexts.h"
#include "update/CommandResult.h"

namespace {

using Calls = std::vector<std::string>;

const char* const NOT_SET_UP = "report 1016 Shared objects have not been initialized correctly";

TEST(CommandResult, MissingClientIsOneThatWasNeverSetUp)
{
    FastClock clock;
    RecordingReporter recorder(OutputMode::Interactive);
    awaitCommand(nullptr, clock, CMD_LOGIN);
    EXPECT_EQ(clock.elapsedMs(), 0) << "nothing to wait for";
    EXPECT_EQ(commandResult(nullptr, nullptr), STATUS_NOT_SET_UP);
    EXPECT_EQ(recorder.calls, Calls{});
    EXPECT_EQ(commandResult(nullptr, &recorder), STATUS_NOT_SET_UP);
    EXPECT_EQ(reportClientError(nullptr, recorder), STATUS_OTHER_FAILURE);
    EXPECT_EQ(recorder.calls, (Calls{NOT_SET_UP, NOT_SET_UP}));
}

// One question for the rack name per case, against an emulator whose n-th answer fails as the case says.
struct AnswerCase {
    const char* name;
    const char* fault; // the fault of this login, empty for none
    int status;        // the step's status
    std::string reported;
};

TEST(CommandResult, AnswersBecomeStepStatuses)
{
    const std::vector<AnswerCase> cases = {
        {"accepted code 31", R"("kind": "controllerFault", "code": 31, "text": "busy")", 0, ""},
        {"accepted code 148", R"("kind": "controllerFault", "code": 148, "text": "no rack")", 0, ""},
        {"success", "", 0, ""},
        {"controller error passed on", R"("kind": "controllerFault", "code": 77, "text": "status unavailable")", 77,
         "report 77 status unavailable"},
        // Controller text reaches the console and the log as one harmless line.
        {"controller text made one line", R"("kind": "controllerFault", "code": 78, "text": "two\nlines\u001b[2J")", 78,
         "report 78 two?lines?[2J"},
        {"controller code that stops with an exit status of its own", R"("kind": "controllerFault", "code": 5)", 5,
         "report 5 "},
        {"connection dropped", R"("kind": "dropConnection")", STATUS_EXCHANGE_BROKEN, "report 1015 "},
    };
    std::string faults;
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i].fault[0] != '\0')
            faults += std::string(faults.empty() ? "" : ", ") + R"({"operation": "getRackName", "occurrence": )" +
                      std::to_string(i + 1) + ", " + cases[i].fault + "}";
    EmulatorProcess emu("127.0.0.190", R"({"password": "secret", "faults": [)" + faults + "]}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    ConnectedContext run("127.0.0.190");
    cvCommandClient* client = run.context.client.get();
    ASSERT_TRUE(client->startLogin("admin", "secret"));
    awaitCommand(client, run.clock, CMD_LOGIN);
    ASSERT_EQ(commandResult(client, nullptr), 0);
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        run.recorder.calls.clear();
        std::string rackName;
        ASSERT_TRUE(client->startGetRackName(rackName));
        awaitCommand(client, run.clock, CMD_GET_RACK_NAME);
        EXPECT_EQ(commandResult(client, nullptr), c.status);
        EXPECT_EQ(run.recorder.calls, Calls{}) << "nothing reported without a reporter";
        EXPECT_EQ(commandResult(client, &run.recorder), c.status);
        const Calls reported = run.recorder.calls;
        if (c.reported.empty()) {
            EXPECT_EQ(reported, Calls{});
        } else {
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0].substr(0, c.reported.size()), c.reported);
        }
    }
}

TEST(CommandResult, UnreachableControllerStopsTheStepWith4101)
{
    // Nothing listens on this address.
    ConnectedContext run("127.0.0.191", OutputMode::Interactive);
    cvCommandClient* client = run.context.client.get();
    ASSERT_TRUE(client->startLogin("admin", "secret"));
    awaitCommand(client, run.clock, CMD_LOGIN);
    EXPECT_EQ(commandResult(client, &run.recorder), STATUS_CONTROLLER_UNREACHABLE);
    // The report, then where the connection went and why it failed.
    ASSERT_EQ(run.recorder.calls.size(), 2u);
    EXPECT_EQ(run.recorder.calls[0].rfind("report 1013 ", 0), 0u) << run.recorder.calls[0];
    EXPECT_EQ(run.recorder.calls[1], "hint " + expected::CONNECT_FAILED_HINT + "127.0.0.191 port 443" +
                                         expected::FAILED_BECAUSE + "Connection refused");
    // The same error through reportClientError: always a failure of its own.
    EXPECT_EQ(reportClientError(client, run.recorder), STATUS_OTHER_FAILURE);
    ASSERT_EQ(run.recorder.calls.size(), 4u);
    EXPECT_EQ(run.recorder.calls[2], run.recorder.calls[0]);
    EXPECT_EQ(run.recorder.calls[3], run.recorder.calls[1]);
}

// The hint is for the interactive console; the address a host name stands for
// is looked up for it then, and only then.
TEST(CommandResult, HintOnlyWhereShownWithTheAddressOfAHostName)
{
    // Nothing listens on port 443 of this network's loopback.
    ConnectedContext run("localhost", OutputMode::Interactive);
    cvCommandClient* client = run.context.client.get();
    ASSERT_TRUE(client->startLogin("admin", "secret"));
    awaitCommand(client, run.clock, CMD_LOGIN);
    cvConnectionFailure failure;
    ASSERT_TRUE(client->lastConnectionFailure(failure));
    EXPECT_EQ(failure.address, "") << "the transport keeps no address";

    EXPECT_EQ(commandResult(client, &run.recorder), STATUS_CONTROLLER_UNREACHABLE);
    ASSERT_EQ(run.recorder.calls.size(), 2u);
    const std::string hint = run.recorder.calls[1];
    const std::string after = expected::FAILED_BECAUSE + "Connection refused";
    EXPECT_TRUE(hint == "hint " + expected::CONNECT_FAILED_HINT + "localhost (127.0.0.1) port 443" + after ||
                hint == "hint " + expected::CONNECT_FAILED_HINT + "localhost (::1) port 443" + after)
        << hint;

    for (const OutputMode mode : {OutputMode::Silent, OutputMode::Deployment}) {
        RecordingReporter quiet(mode);
        EXPECT_EQ(commandResult(client, &quiet), STATUS_CONTROLLER_UNREACHABLE);
        ASSERT_EQ(quiet.calls.size(), 1u);
        EXPECT_EQ(quiet.calls[0], run.recorder.calls[0]);
    }
}

} // namespace
