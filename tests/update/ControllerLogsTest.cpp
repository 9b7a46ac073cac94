// The controllers' own logs, fetched from the emulated enclosure after an
// update and copied into the program's log under their headings.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/ConnectedContext.h"
#include "update/ControllerLogs.h"
#include "update/Discovery.h"

namespace {

using Calls = std::vector<std::string>;

const char* const TWO_LOGS = R"("controllers": [
    {"bay": 1, "role": "ACTIVE", "syslog": "bay one: flash accepted"},
    {"bay": 2, "role": "STANDBY", "syslog": "bay two: flash accepted\ni cv aa"}])";

// Discovers the enclosure, then forgets what discovery recorded.
void discover(ConnectedContext& run)
{
    ASSERT_EQ(discoverEnclosure(run.context, run.recorder, true), 0) << ::testing::PrintToString(run.recorder.calls);
    run.recorder.calls.clear();
}

TEST(ControllerLogs, EachControllersLogFollowsItsHeadingInBayOrder)
{
    const struct {
        const char* address;
        const char* answeringBay;
        Calls calls;
    } cases[] = {
        {"127.0.0.192",
         "1",
         {"log Active CV Log:", "log bay one: flash accepted", "log Standby CV Log:",
          // A line that reads like one of the program's own is marked.
          "log bay two: flash accepted\n> i cv aa"}},
        // The session's bay does not change the order: bay 1 first.
        {"127.0.0.193",
         "2",
         {"log Active CV Log:", "log bay one: flash accepted",
          "log Standby CV Log:", "log bay two: flash accepted\n> i cv aa"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EmulatorProcess emu(c.address, std::string(R"({"password": "secret", "answeringBay": )") + c.answeringBay +
                                           ", " + TWO_LOGS + "}");
        ASSERT_TRUE(emu.ready()) << emu.log();
        ConnectedContext run(c.address);
        discover(run);
        EXPECT_EQ(writeControllerLogs(run.context), 0);
        EXPECT_EQ(run.recorder.calls, c.calls);
        EXPECT_EQ(run.context.enclosure.controllerLog[1], "bay one: flash accepted");
        EXPECT_EQ(run.context.enclosure.controllerLog[2], "bay two: flash accepted\ni cv aa");
    }
}

TEST(ControllerLogs, OnlyTheSessionsOwnControllerMustAnswer)
{
    EmulatorProcess emu("127.0.0.194", std::string(R"({"password": "secret", )") + TWO_LOGS + R"(, "faults": [
        {"operation": "getCvSyslog", "bay": 2, "kind": "controllerFault", "code": 77, "text": "no log"},
        {"operation": "getCvSyslog", "bay": 1, "occurrence": 2, "kind": "controllerFault", "code": 78,
         "text": "log unavailable"}]})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    ConnectedContext run("127.0.0.194");
    discover(run);

    // The partner's failure is skipped silently; its heading stays, with nothing under it.
    EXPECT_EQ(writeControllerLogs(run.context), 0);
    EXPECT_EQ(run.recorder.calls,
              (Calls{"log Active CV Log:", "log bay one: flash accepted", "log Standby CV Log:", "log "}));

    // The session's own controller failing ends the copy, reported once, before any heading.
    run.recorder.calls.clear();
    EXPECT_EQ(writeControllerLogs(run.context), 78);
    EXPECT_EQ(run.recorder.calls, Calls{"report 78 log unavailable"});
}

} // namespace
