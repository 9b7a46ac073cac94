// The flash as the emulator plays it: Standby then Active announced through
// events, the answer held until the Active flash is complete, the reboot
// window, and the return with the version of the flashed image.
#include "SimFlash.h"

#include <gtest/gtest.h>

namespace {

// Members of a JSON object without the outer braces, so that each test can add its own keys before
// wrapping them. With two steps, progress is reported as 50 and then 100.
const char* const QUICK_TIMING = R"("timing": {"flashSteps": 2, "flashStepMs": 100, "standbyRebootMs": 300,
    "flashAnswerDelayMs": 300, "rebootDelayMs": 200, "rebootDowntimeMs": 1500})";

// Follows one flash of both controllers from the upload to the login after the reboot. The key,
// the pid and the token all come from before the reboot, and the later checks show which of them
// outlive it.
TEST(EmulatorFlash, StandbyThenActiveThenRebootWithTheNewVersion)
{
    const std::string address = "127.0.0.35";
    EmulatorProcess emu(address, std::string("{") + QUICK_TIMING + "}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    const std::string key = simLogin(address, "admin", "admin");
    // Major 3 and minor 0x60 come back as version "3.60", just as 4 and 0x02 give "4.02" in the
    // next test: the minor byte is read as two hexadecimal digits.
    const std::string token = simUploadImage(address, key, 3, 0x60);
    ASSERT_FALSE(token.empty()) << emu.log();
    // The subscription must exist before the flash starts, or the first events of the exact list
    // below could be missed.
    const int pid = simSubscribe(address, key);
    ASSERT_NE(pid, 0);

    // The flash call is answered only after the Active flash is complete, so it runs in its own
    // thread while this one polls the events.
    std::future<int> flash = simFlashAsync(address, key, token);
    const std::vector<SimEvent> events = simEventsUntil(address, key, pid, "EVENT_CV_REBOOT");
    // The whole order is compared: the Standby is flashed and booted again before the Active
    // starts. Each phase has two progress events because flashSteps is 2.
    EXPECT_EQ(simEventNames(events),
              (std::vector<std::string>{"EVENT_FLASH_PENDING", "EVENT_STANDBY_FLASH_STARTED",
                                        "EVENT_STANDBY_FLASH_PROGRESS", "EVENT_STANDBY_FLASH_PROGRESS",
                                        "EVENT_STANDBY_FLASH_COMPLETE", "EVENT_STANDBY_FLASH_BOOTING",
                                        "EVENT_STANDBY_FLASH_BOOTED", "EVENT_FLASH_STARTED", "EVENT_FLASH_PROGRESS",
                                        "EVENT_FLASH_PROGRESS", "EVENT_FLASH_COMPLETE", "EVENT_CV_REBOOT"}))
        << emu.log();
    // Stops the test here if the list is shorter, since the checks below index into it up to 9.
    ASSERT_EQ(events.size(), 12u);
    // One step of two is 50 and two of two are 100. Indexes 2 and 3 belong to the Standby, index 9
    // is the last progress of the Active.
    EXPECT_EQ(events[2].numValue, 50);
    EXPECT_EQ(events[3].numValue, 100);
    EXPECT_EQ(events[9].numValue, 100);
    EXPECT_EQ(events[0].numValue, -1) << "events other than progress carry no numValue";
    EXPECT_EQ(flash.get(), SOAP_OK) << "the flash is answered before the reboot";

    // Connections are refused during the downtime of 1500 ms, so the login waits for the log line
    // that announces the return.
    ASSERT_TRUE(simLogShows(emu, "listening again on " + address)) << emu.log();
    const std::string back = simLogin(address, "admin", "admin");
    ASSERT_FALSE(back.empty()) << emu.log();
    // One upload renews both bays: the Standby in bay 2 reports the new version as well.
    EXPECT_EQ(simFwVersion(address, back, 1), "3.60");
    EXPECT_EQ(simFwVersion(address, back, 2), "3.60");
    EXPECT_EQ(simFwVersion(address, key, 1), "none") << "the reboot ends the old session";
    std::vector<SimEvent> none;
    // The poll uses the new key, so a refusal can only be due to the old pid.
    EXPECT_FALSE(simPollEvents(address, back, pid, false, none)) << "and forgets the subscriptions";
    EXPECT_EQ(emu.stop(), 0) << "a clean stop on SIGTERM\n" << emu.log();
}

TEST(EmulatorFlash, ChangedPasswordAndAStandbyThatStaysAway)
{
    const std::string address = "127.0.0.38";
    // The scenario members end with a comma so that QUICK_TIMING can follow in the same object.
    EmulatorProcess emu(address, std::string(R"({"password": "old", "passwordAfterReboot": "new",
        "standbyReturns": false, )") +
                                     QUICK_TIMING + "}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    const std::string key = simLogin(address, "admin", "old");
    const std::string token = simUploadImage(address, key, 4, 0x02);
    const int pid = simSubscribe(address, key);
    std::future<int> flash = simFlashAsync(address, key, token);
    // Only selected names are checked here, not the full order, because the point is which Standby
    // events appear and which do not.
    const std::vector<std::string> names = simEventNames(simEventsUntil(address, key, pid, "EVENT_CV_REBOOT"));
    EXPECT_EQ(flash.get(), SOAP_OK);
    // A Standby that does not come back is reported as failed instead of booted, yet the Active is
    // still flashed to the end.
    EXPECT_NE(std::find(names.begin(), names.end(), "EVENT_STANDBY_FLASH_FAILED"), names.end()) << emu.log();
    EXPECT_EQ(std::find(names.begin(), names.end(), "EVENT_STANDBY_FLASH_BOOTED"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "EVENT_FLASH_COMPLETE"), names.end());

    ASSERT_TRUE(simLogShows(emu, "listening again on " + address)) << emu.log();
    cvFault fault;
    // The old password worked before the flash and is refused after it with 150, the code of any
    // wrong login.
    EXPECT_EQ(simLogin(address, "admin", "old", &fault), "");
    EXPECT_EQ(fault.kind, cvFaultCase::ControllerFault);
    EXPECT_EQ(fault.errorCode, 150);
    const std::string back = simLogin(address, "admin", "new");
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(simFwVersion(address, back, 1), "4.02");
    EXPECT_EQ(simFwVersion(address, back, 2), "none") << "bay 2 is empty now";
    SoapPtr soap = simClient(address, back);
    qzcv__getCvStatusResponse status;
    // The status of the empty bay is still answered, with the role ABSENT, rather than refused
    // with a fault.
    ASSERT_EQ(soap_call_qzcv__getCvStatus(soap.get(), cvEndpointUrl(address).c_str(), "", 2, status), SOAP_OK);
    EXPECT_EQ(status.cvStatus->cvRole, qzcv__cvRole__CV_USCOREABSENT);
}

TEST(EmulatorFlash, ConnectionsAreRefusedWhileTheActiveReboots)
{
    // A reboot that outlasts the test: the refusal is there whenever it looks.
    const std::string address = "127.0.0.66";
    // One controller, one step and no delays bring the reboot on at once; the downtime of 3600000
    // ms is an hour.
    EmulatorProcess emu(address, R"({"controllers": [{"bay": 1}], "timing": {"flashSteps": 1, "flashStepMs": 0,
        "flashAnswerDelayMs": 0, "rebootDelayMs": 0, "rebootDowntimeMs": 3600000}})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    const std::string key = simLogin(address, "admin", "admin");
    const std::string token = simUploadImage(address, key, 3, 0x60);
    ASSERT_FALSE(token.empty()) << emu.log();
    // get() waits for the answer to the flash, so the search for a refused connection starts only
    // after the flash was accepted.
    EXPECT_EQ(simFlashAsync(address, key, token).get(), SOAP_OK) << emu.log();
    EXPECT_TRUE(simSeesRefusal(address)) << emu.log();
    // Without this line in the log the emulator has not come back yet, so the refusal above
    // belongs to the downtime.
    EXPECT_EQ(emu.log().find("listening again"), std::string::npos) << emu.log();
    EXPECT_EQ(emu.stop(), 0) << "a clean stop while down\n" << emu.log();
}

TEST(EmulatorFlash, FlashRunningAtStartReachesNewSubscribersAndBlocksAnotherFlash)
{
    // The other flash outlasts the test, so it is still running at every step.
    const std::string address = "127.0.0.39";
    // 3600000 ms is an hour. The step of 200 ms keeps progress events coming, so the waiting poll
    // below is answered soon.
    EmulatorProcess emu(address, R"({"flashRunningAtStartMs": 3600000, "controllers": [{"bay": 1}],
        "timing": {"flashStepMs": 200}})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    const std::string key = simLogin(address, "admin", "admin");
    const int pid = simSubscribe(address, key);
    std::vector<SimEvent> seen;
    // This client has started no flash, so the progress it receives comes from the one already
    // running.
    ASSERT_TRUE(simPollEvents(address, key, pid, true, seen));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().name, "EVENT_FLASH_PROGRESS");

    // The error code of a refused flash request; 0 when it was not refused.
    const auto refusal = [&](const std::string& token) {
        SoapPtr soap = simClient(address, key);
        qzcv__flashCvRomEnhancedResponse refused;
        if (soap_call_qzcv__flashCvRomEnhanced(soap.get(), cvEndpointUrl(address).c_str(), "", token, true, true,
                                               refused) == SOAP_OK)
            return 0;
        return cvClassifyFault(soap.get()).errorCode;
    };
    std::string answer;
    // Sent as a raw DIME message because the content is deliberately no image. The upload still
    // yields a token: the content is judged only when a flash is requested.
    rawExchange(address, rawPost(address, "application/dime", dimeUploadMessage(key, "not an image", "x.bin")), answer);
    const std::string garbage = rawElementText(answer, "cvFileToken");
    // The order of these requests matters. The garbage token gives 12 only while it is the staged
    // upload; after the next upload the same token gives 13. Both codes appear although a flash is
    // running throughout, so the token and its image are checked first, and only a good token gets
    // as far as 14.
    EXPECT_EQ(refusal(garbage), 12) << "not an image";
    // A controller stages one image: the next upload replaces it.
    const std::string token = simUploadImage(address, key, 3, 0x70);
    EXPECT_EQ(refusal(garbage), 13) << "an upload replaced by a later one";
    EXPECT_EQ(refusal("cvfile-999"), 13) << "unknown token";
    EXPECT_EQ(refusal(token), 14) << "a flash is running";
}

TEST(EmulatorFlash, FlashRunningAtStartEndsAndThenAFlashOfOneControllerHasNoStandbyPhase)
{
    const std::string address = "127.0.0.67";
    // The flash already under way lasts only 300 ms here, and with bay 1 alone there is no Standby
    // to flash.
    EmulatorProcess emu(address, R"({"flashRunningAtStartMs": 300, "controllers": [{"bay": 1}],
        "timing": {"flashSteps": 2, "flashStepMs": 100, "flashAnswerDelayMs": 100, "rebootDelayMs": 100,
                   "rebootDowntimeMs": 100}})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    // Waiting for the last event of the earlier flash before subscribing keeps its events out of
    // the exact list compared below.
    ASSERT_TRUE(simLogShows(emu, "event EVENT_FLASH_COMPLETE")) << emu.log();
    const std::string key = simLogin(address, "admin", "admin");
    const std::string token = simUploadImage(address, key, 3, 0x70);
    const int pid = simSubscribe(address, key);
    ASSERT_NE(pid, 0);

    // The other flash lets go of the controller just after its last event;
    // a flash refused as running (14) is asked again until it is taken.
    std::future<int> flash = std::async(std::launch::async, [&] {
        // Limits the retries to 20 seconds. The limit is looked at only after a refusal with 14;
        // success or any other error ends the loop at once, and its result code reaches
        // flash.get().
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            // Each attempt gets a new context. The limit of 60 leaves room for an answer that is
            // held until the flash is complete.
            SoapPtr soap = simClient(address, key, 60);
            qzcv__flashCvRomResponse answer;
            const int result =
                soap_call_qzcv__flashCvRom(soap.get(), cvEndpointUrl(address).c_str(), "", token, true, answer);
            if (result == SOAP_OK || cvClassifyFault(soap.get()).errorCode != 14 ||
                std::chrono::steady_clock::now() > deadline)
                return result;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Six events instead of the twelve with two controllers: the six Standby events are absent,
    // and the rest keep their order.
    EXPECT_EQ(simEventNames(simEventsUntil(address, key, pid, "EVENT_CV_REBOOT")),
              (std::vector<std::string>{"EVENT_FLASH_PENDING", "EVENT_FLASH_STARTED", "EVENT_FLASH_PROGRESS",
                                        "EVENT_FLASH_PROGRESS", "EVENT_FLASH_COMPLETE", "EVENT_CV_REBOOT"}))
        << emu.log();
    EXPECT_EQ(flash.get(), SOAP_OK) << emu.log();
}

} // namespace
