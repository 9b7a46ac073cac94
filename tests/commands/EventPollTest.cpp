// Subscription, the long-poll cycle, and giving a poll up.
#include <gtest/gtest.h>

#include "CommandTestSupport.h"
#include "support/ProcessThreads.h"
#include "protocol/EventCodes.h"

namespace {

TEST(EventPoll, SubscribeAndUnsubscribeContactOnlyWhenNeeded)
{
    TemporaryDirectory records;
    EmulatorProcess emu("127.0.0.49", "{}", records.path());
    ASSERT_TRUE(emu.ready()) << emu.log();
    cvCommandClient client("127.0.0.49", testTls());
    ASSERT_TRUE(login(client));

    EXPECT_FALSE(client.unsubscribe()); // not subscribed: nothing to close
    EXPECT_FALSE(client.pollEvents());  // nor to poll
    EXPECT_FALSE(client.pollEvents());
    EXPECT_EQ(recordedOperations(records).size(), 3u);

    ASSERT_TRUE(client.subscribe());
    ASSERT_TRUE(client.subscribe()); // already subscribed: contacts nothing
    EXPECT_EQ(recordedOperations(records),
              (std::vector<std::string>{"userLogIn", "getCvId", "getCvStatus", "subscribeForEvents"}));

    // Neither writes a success status over an earlier failure.
    std::string syslog;
    client.setBay(7);
    ASSERT_TRUE(client.startGetSyslog(syslog, 0));
    ASSERT_TRUE(finishes(client, CMD_GET_SYSLOG));
    EXPECT_EQ(lastErrorOf(client).code, 3); // the controller: no such bay
    EXPECT_TRUE(client.unsubscribe());
    EXPECT_EQ(lastErrorOf(client).code, 3);
    EXPECT_EQ(recordedOperations(records).back(), "unSubscribeForEvents");
    EXPECT_FALSE(client.unsubscribe());
    EXPECT_EQ(recordedOperations(records).size(), 6u);
}

TEST(EventPoll, PollCycleDeliversEvents)
{
    EmulatorProcess emu("127.0.0.50", R"({"timing": {"heartbeatMs": 300}})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    cvCommandClient client("127.0.0.50", testTls());
    ASSERT_TRUE(login(client));
    ASSERT_TRUE(client.subscribe());

    EXPECT_FALSE(client.pollEvents()); // starts the long poll
    int looks = 0;
    while (!client.pollEvents() && looks < 400) {
        sleepMilliseconds(50);
        ++looks;
    }
    ASSERT_LT(looks, 400);
    ASSERT_GT(client.eventList().count(), 0);
    EXPECT_EQ(client.eventList().records.front().eventCode, EVENT_HEARTBEAT);
    EXPECT_GT(client.eventList().records.front().timeStamp, 0);
    EXPECT_FALSE(client.pollEvents()); // the next call starts the next poll
    EXPECT_FALSE(client.pollEvents()); // which is still waiting
}

TEST(EventPoll, FailedPollLeavesAnEmptyList)
{
    EmulatorProcess emu("127.0.0.61", R"({"timing": {"heartbeatMs": 200}, "faults": [
        {"operation": "getAllEvents", "occurrence": 2, "kind": "controllerFault", "code": 15}]})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    cvCommandClient client("127.0.0.61", testTls());
    ASSERT_TRUE(login(client));
    ASSERT_TRUE(client.subscribe());
    for (int poll = 1; poll <= 2; ++poll) {
        SCOPED_TRACE(poll);
        EXPECT_FALSE(client.pollEvents());
        int looks = 0;
        while (!client.pollEvents() && looks < 400) {
            sleepMilliseconds(50);
            ++looks;
        }
        ASSERT_LT(looks, 400);
        EXPECT_EQ(client.eventList().count() > 0, poll == 1);
    }
    // Event-side failures are not the main session's.
    EXPECT_FALSE(lastErrorOf(client).reported);
}

TEST(EventPoll, ResetGivesUpAWaitingPollAtOnce)
{
    EmulatorProcess emu("127.0.0.51", "{}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    cvCommandClient client("127.0.0.51", testTls());
    ASSERT_TRUE(login(client));
    ASSERT_TRUE(client.subscribe());
    const int threadsBefore = processThreadCount();
    EXPECT_FALSE(client.pollEvents());
    sleepMilliseconds(500); // the poll now waits at the controller
    EXPECT_EQ(processThreadCount(), threadsBefore + 1);
    client.reset();
    EXPECT_EQ(client.eventList().count(), 0);
    EXPECT_TRUE(threadsReturnTo(threadsBefore, 5000));
    // The poll was given up, not finished: nothing to report.
    EXPECT_FALSE(client.pollEvents());
    EXPECT_FALSE(lastErrorOf(client).reported);
}

TEST(EventPoll, ClientDeletedWhilePollWaits)
{
    EmulatorProcess emu("127.0.0.56", "{}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    auto client = std::make_unique<cvCommandClient>("127.0.0.56", testTls());
    ASSERT_TRUE(login(*client));
    ASSERT_TRUE(client->subscribe());
    const int threadsBefore = processThreadCount();
    EXPECT_FALSE(client->pollEvents());
    sleepMilliseconds(500);
    client.reset();
    EXPECT_TRUE(threadsReturnTo(threadsBefore, 5000));
}

TEST(EventPoll, TimeoutReachesTheWorkers)
{
    // Polls that never get an event end at the session time-out.
    EmulatorProcess emu("127.0.0.62", "{}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    cvCommandClient client("127.0.0.62", testTls());
    ASSERT_TRUE(login(client));
    ASSERT_TRUE(client.setTimeout(2));
    ASSERT_TRUE(client.subscribe());
    EXPECT_FALSE(client.pollEvents());
    int looks = 0;
    while (!client.pollEvents() && looks < 200) {
        sleepMilliseconds(50);
        ++looks;
    }
    EXPECT_LT(looks, 200); // 2 s receive time-out plus the TLS close
    EXPECT_EQ(client.eventList().count(), 0);

    // reset brings back the long time-out: the next poll is still waiting.
    client.reset();
    ASSERT_TRUE(login(client));
    EXPECT_FALSE(client.pollEvents());
    sleepMilliseconds(8000);
    EXPECT_FALSE(client.pollEvents());
}

} // namespace
