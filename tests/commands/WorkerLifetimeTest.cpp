// Workers under load and workers built with a code their shape does not take.
#include <gtest/gtest.h>

#include "CommandTestSupport.h"
#include "commands/SoapThread.h"

namespace {

// Each round reuses the same two command codes, so the workers of the round before must be
// finished and out of the way for the starts to succeed.
TEST(WorkerLifetime, ManyCommandsStartedAndReaped)
{
    EmulatorProcess emu("127.0.0.57", "{}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    cvCommandClient client("127.0.0.57", testTls());
    ASSERT_TRUE(login(client));
    // Two commands of different codes at a time, like the update procedure's
    // flash beside its event poll.
    for (int round = 0; round < 40; ++round) {
        // Fresh variables in each round: a value left from the round before cannot pass for this
        // round's answer.
        std::string rackName;
        int bay = 0;
        ASSERT_TRUE(client.startGetRackName(rackName));
        ASSERT_TRUE(client.startGetCvId(bay));
        ASSERT_TRUE(finishes(client, CMD_GET_RACK_NAME));
        ASSERT_TRUE(finishes(client, CMD_GET_CV_ID));
        ASSERT_FALSE(lastErrorOf(client).reported) << round;
        EXPECT_EQ(rackName, "Rack-01");
        EXPECT_EQ(bay, 1);
    }
    // Started and left running: destroying the client gives them up.
    std::string rackName;
    ASSERT_TRUE(client.startGetRackName(rackName));
}

// Each factory gets a code that belongs to another shape. The worker is still built and can be
// started, but it holds CMD_NONE and ends with status 1004 in the session.
TEST(WorkerLifetime, CodeOutsideTheShapeConnectsNowhere)
{
    TemporaryDirectory records;
    EmulatorProcess emu("127.0.0.58", "{}", records.path());
    ASSERT_TRUE(emu.ready()) << emu.log();
    cvSessionValues values;
    // The address of the running emulator, so that a worker which did send its request would leave
    // an entry in `records`.
    values.address = "127.0.0.58";
    values.tls = testTls();
    auto session = std::make_shared<cvSessionState>(values);
    std::string text;
    int number = 0;
    struct Case {
        const char* shape;
        std::unique_ptr<cvSoapThread> worker;
    };
    Case cases[] = {
        {"text with the info code", cvSoapThread::forText(CMD_GET_CV_INFO, text, session)},
        {"integer with the rack-name code", cvSoapThread::forInteger(CMD_GET_RACK_NAME, number, session)},
        {"plain command with the login code", cvSoapThread::forCommand(CMD_LOGIN, session)},
        {"flash shape with the upload code", cvSoapThread::forFlash(CMD_UPLOAD_FILE, "token", false, session)},
        {"syslog shape with code 139", cvSoapThread::forSyslog(139, text, 0, session)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.shape);
        EXPECT_EQ(c.worker->command(), CMD_NONE);
        ASSERT_EQ(c.worker->start(), 1);
        // The status is written by the worker's thread and may be read only once that is done.
        c.worker->waitUntilDone();
        EXPECT_EQ(session->snapshot().status, 1004);
        // All workers share this session; without the reset the 1004 of one would satisfy the
        // check of the next.
        session->update([](cvSessionValues& v) { v.status = 0; });
    }
    EXPECT_TRUE(records.entries().empty());
}

} // namespace
