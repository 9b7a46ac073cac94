// The long poll of "getAllEvents" over TLS.
#include "SimFlash.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(EmulatorEvents, LongPollIsHeldUntilSomethingHappens)
{
    const std::string address = "127.0.0.34";
    EmulatorProcess emu(address, "{}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    const std::string key = simLogin(address, "admin", "admin");
    const int pid = simSubscribe(address, key);
    ASSERT_GT(pid, 0);

    std::vector<SimEvent> events;
    ASSERT_TRUE(simPollEvents(address, key, pid, false, events)) << "a poll without waiting answers at once";
    EXPECT_TRUE(events.empty());

    // Nothing happens in this enclosure: a waiting poll stays open until
    // its subscription is closed from another connection.
    auto held = std::async(std::launch::async, [&] {
        // The waiting call blocks its context until it returns, so this thread has its own and the
        // unsubscribe below uses another.
        SoapPtr soap = simClient(address, key);
        qzcv__getAllEventsResponse answer;
        soap_call_qzcv__getAllEvents(soap.get(), cvEndpointUrl(address).c_str(), "", pid, true, false, answer);
        return cvClassifyFault(soap.get());
    });
    // An early answer would make the future ready and fail here, before the unsubscribe could be
    // taken for the cause of the release.
    EXPECT_EQ(held.wait_for(800ms), std::future_status::timeout) << "the poll must be held";
    SoapPtr soap = simClient(address, key);
    qzcv__unSubscribeForEventsResponse closed;
    ASSERT_EQ(soap_call_qzcv__unSubscribeForEvents(soap.get(), cvEndpointUrl(address).c_str(), "", pid, closed),
              SOAP_OK);
    // Closing the subscription releases the held call, so get() returns with a fault instead of
    // blocking on.
    const cvFault fault = held.get();
    EXPECT_EQ(fault.kind, cvFaultCase::ControllerFault);
    EXPECT_EQ(fault.errorCode, 15) << "the closed subscription is unknown now";

    soap = simClient(address, key);
    // A second close of the same pid is refused with the same code 15 that the released poll
    // received.
    EXPECT_NE(soap_call_qzcv__unSubscribeForEvents(soap.get(), cvEndpointUrl(address).c_str(), "", pid, closed),
              SOAP_OK);
    EXPECT_EQ(cvClassifyFault(soap.get()).errorCode, 15);

    // The poll of a client that stops waiting must not stay on the server.
    const int next = simSubscribe(address, key);
    // The final 1 limits how long this client waits; nothing happens in the enclosure meanwhile,
    // so its own limit ends the poll.
    EXPECT_FALSE(simPollEvents(address, key, next, true, events, 1)) << "the client's time-out ends it";
    const std::string gone = "poll of subscription " + std::to_string(next) + " ended without an answer";
    // The server notices the departed client in its own time, so the log is read up to 50 times,
    // 100 ms apart, about five seconds in all. The check after the loop decides the result.
    for (int i = 0; i < 50 && emu.log().find(gone) == std::string::npos; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_NE(emu.log().find(gone), std::string::npos) << emu.log();
}

} // namespace
