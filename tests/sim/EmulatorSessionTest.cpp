// The emulator over TLS: sessions and keys, inventory of both bays.
#include "SimFlash.h"

#include <gtest/gtest.h>

namespace {

// getCvId with the given key: the bay, or -1 with `fault` set.
int cvIdWithKey(const std::string& address, const std::string& key, cvFault& fault)
{
    // Each call uses a new context, so no connection or session is carried over from an earlier
    // key.
    SoapPtr soap = simClient(address, key);
    qzcv__getCvIdResponse answer;
    if (soap_call_qzcv__getCvId(soap.get(), cvEndpointUrl(address).c_str(), "", answer) != SOAP_OK) {
        fault = cvClassifyFault(soap.get());
        // -1 is no bay number, so the caller can tell it from a result. `fault` is written only on
        // this path and keeps its old content on success.
        return -1;
    }
    return answer.cvId;
}

// Covers two ways to fail at the start, two ways to fail at login, and then the use of the keys.
// The emulators share one address, which works because the first never gets ready and the third is
// meant to find it taken.
TEST(EmulatorSession, RefusesBadStartsThenHandsOutKeysThatEveryOtherRequestNeeds)
{
    const std::string address = "127.0.0.30";
    // The key is misspelled on purpose: an unknown key must stop the start with exit status 2 and
    // be named in the log with its place, instead of being ignored.
    EmulatorProcess typo(address, R"({"controllers": [{"bay": 1, "fwVersoin": "3.50"}]})");
    EXPECT_FALSE(typo.ready());
    EXPECT_EQ(typo.stop(), 2);
    EXPECT_NE(typo.log().find("unknown key \"fwVersoin\" in controllers[0]"), std::string::npos) << typo.log();

    EmulatorProcess emu(address, R"({"user": "root", "password": "s3cret"})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    // Started while `emu` is still serving the same address; a separate exit status, 3, tells this
    // from a bad scenario.
    EmulatorProcess taken(address, "{}");
    EXPECT_FALSE(taken.ready());
    EXPECT_EQ(taken.stop(), 3) << "the address is in use";

    cvFault fault;
    EXPECT_EQ(simLogin(address, "root", "wrong", &fault), "");
    EXPECT_EQ(fault.kind, cvFaultCase::ControllerFault);
    EXPECT_EQ(fault.errorCode, 150);
    // The right password with a wrong user gives the same code as the wrong password above, so the
    // answer does not tell which of the two was wrong.
    EXPECT_EQ(simLogin(address, "admin", "s3cret", &fault), "");
    EXPECT_EQ(fault.errorCode, 150);

    const std::string key = simLogin(address, "root", "s3cret");
    const std::string second = simLogin(address, "root", "s3cret");
    ASSERT_EQ(key.size(), 32u);
    // Each login creates a key of its own, and the table below shows that the second does not end
    // the first.
    EXPECT_NE(key, second);

    // The bay is the expected result, with -1 for a refusal. The unknown key has the proper length
    // of 32, so it is refused because it was never handed out, not for its form.
    const struct {
        const char* what;
        std::string key;
        int bay;
    } cases[] = {
        {"first key", key, 1},
        {"second key", second, 1},
        {"no key", "", -1},
        {"unknown key", std::string(32, 'a'), -1},
    };
    for (const auto& c : cases) {
        cvFault f;
        EXPECT_EQ(cvIdWithKey(address, c.key, f), c.bay) << c.what;
        // A missing key and an unknown key must both give code 9.
        if (c.bay < 0) {
            EXPECT_EQ(f.kind, cvFaultCase::ControllerFault) << c.what;
            EXPECT_EQ(f.errorCode, 9) << c.what;
        }
    }
}

TEST(EmulatorSession, InventoryAnswersForBothBaysFromTheScenario)
{
    const std::string address = "127.0.0.31";
    // The values differ between the bays and from each other so that an answer taken from the
    // wrong controller is noticed. answeringBay selects the controller that the client is talking
    // to, here the Active in bay 2.
    EmulatorProcess emu(address, R"({
        "answeringBay": 2, "rackName": "R-17",
        "controllers": [
          {"bay": 1, "role": "STANDBY", "fwVersion": "2.25", "serialNumber": "SN-ONE",
           "extraData": [{"name": "BoardTypeX", "value": "7"}, {"name": "BoardType", "value": "12"}]},
          {"bay": 2, "role": "ACTIVE", "fwVersion": "2.30", "uid": "UID_BLINK", "restartCause": -3,
           "diagnostics": ["NOT_RELEVANT", 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, "DIAGNOSTIC-ERROR"],
           "network": {"ipAddress": "10.1.2.3", "dns": ["10.0.0.53", "10.0.1.53", "10.0.2.53"]},
           "syslog": "line one\nline two\n", "syslogStrlen": 5}]})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    const std::string key = simLogin(address, "admin", "admin");
    ASSERT_FALSE(key.empty());
    const std::string url = cvEndpointUrl(address);

    cvFault fault;
    // getCvId names the answering bay, which the scenario sets to 2, and not the first controller
    // in the list.
    EXPECT_EQ(cvIdWithKey(address, key, fault), 2);

    SoapPtr soap = simClient(address, key);
    qzcv__getCvInfoResponse info1;
    ASSERT_EQ(soap_call_qzcv__getCvInfo(soap.get(), url.c_str(), "", 1, info1), SOAP_OK);
    ASSERT_NE(info1.cvInfo, nullptr);
    EXPECT_EQ(info1.cvInfo->bayNumber, 1);
    // youAreHere is true only for the answering bay, so it is false here and true for bay 2 below.
    EXPECT_FALSE(info1.cvInfo->youAreHere);
    EXPECT_EQ(info1.cvInfo->fwVersion, "2.25");
    EXPECT_EQ(info1.cvInfo->serialNumber, "SN-ONE");
    ASSERT_EQ(info1.cvInfo->extraData.size(), 2u);
    // The entries keep the order of the scenario: index 1 is the second pair, although the first
    // name begins with the same letters.
    EXPECT_EQ(*info1.cvInfo->extraData[1].name, "BoardType");
    EXPECT_EQ(info1.cvInfo->extraData[1].__item, "12");

    // gSOAP allocates the data behind a response in the context that received it. Checks on info1
    // therefore have to be finished before `soap` is replaced, and the same holds for each
    // exchange below.
    soap = simClient(address, key);
    qzcv__getCvInfoResponse info2;
    ASSERT_EQ(soap_call_qzcv__getCvInfo(soap.get(), url.c_str(), "", 2, info2), SOAP_OK);
    EXPECT_TRUE(info2.cvInfo->youAreHere);
    EXPECT_EQ(info2.cvInfo->fwVersion, "2.30");

    soap = simClient(address, key);
    qzcv__getCvStatusResponse status;
    ASSERT_EQ(soap_call_qzcv__getCvStatus(soap.get(), url.c_str(), "", 2, status), SOAP_OK);
    EXPECT_EQ(status.cvStatus->cvRole, qzcv__cvRole__ACTIVE);
    EXPECT_EQ(status.cvStatus->uid, qzcv__uidStatus__UID_USCOREBLINK);
    // A negative restart cause has to pass through unchanged.
    EXPECT_EQ(status.cvStatus->restartCause, -3);
    ASSERT_NE(status.cvStatus->diagnosticChecks, nullptr);
    // The scenario gives the diagnostics partly as names and partly as numbers. The name
    // DIAGNOSTIC-ERROR appears once, yet two different fields are expected to hold that status
    // below, so a number can stand for it too.
    EXPECT_EQ(status.cvStatus->diagnosticChecks->internalDataError, qzcv__diagnosticStatus__NOT_USCORERELEVANT);
    EXPECT_EQ(status.cvStatus->diagnosticChecks->thermalDanger, qzcv__diagnosticStatus__DIAGNOSTIC_ERROR);
    EXPECT_EQ(status.cvStatus->diagnosticChecks->redundancy, qzcv__diagnosticStatus__DIAGNOSTIC_ERROR);

    soap = simClient(address, key);
    qzcv__getCvStatusResponse standby;
    ASSERT_EQ(soap_call_qzcv__getCvStatus(soap.get(), url.c_str(), "", 1, standby), SOAP_OK);
    EXPECT_EQ(standby.cvStatus->cvRole, qzcv__cvRole__STANDBY);

    soap = simClient(address, key);
    qzcv__getCvNetworkInfoResponse net;
    ASSERT_EQ(soap_call_qzcv__getCvNetworkInfo(soap.get(), url.c_str(), "", 2, net), SOAP_OK);
    EXPECT_EQ(net.cvNetworkInfo->ipAddress, "10.1.2.3");
    ASSERT_NE(net.cvNetworkInfo->dns, nullptr);
    EXPECT_EQ(net.cvNetworkInfo->dns->ipAddress.size(), 3u);

    soap = simClient(address, key);
    qzcv__getSyslogResponse log;
    // The arguments after the action are the bay and the maximum size; a size of 0 brings the
    // whole log.
    ASSERT_EQ(soap_call_qzcv__getCvSyslog(soap.get(), url.c_str(), "", 2, 0, log), SOAP_OK);
    // The length is taken from the scenario and not counted: the text has 18 characters, two lines
    // of 9, but 5 is reported. A client can thus be tested with a length that does not match.
    EXPECT_EQ(log.syslog->syslogStrlen, 5);
    EXPECT_EQ(log.syslog->logContents, "line one\nline two\n");

    soap = simClient(address, key);
    qzcv__getRackNameResponse rack;
    ASSERT_EQ(soap_call_qzcv__getRackName(soap.get(), url.c_str(), "", rack), SOAP_OK);
    EXPECT_EQ(rack.rackName, "R-17");
}

TEST(EmulatorSession, EmptyAndInvalidBaysAndAFlashRequestToTheStandby)
{
    const std::string address = "127.0.0.32";
    // The only controller is a Standby in bay 1, which leaves bay 2 valid but empty and no Active
    // to take a flash.
    EmulatorProcess emu(address, R"({"controllers": [{"bay": 1, "role": "STANDBY"}]})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    const std::string key = simLogin(address, "admin", "admin");
    const std::string url = cvEndpointUrl(address);

    SoapPtr soap = simClient(address, key);
    qzcv__getCvStatusResponse status;
    // Asking for the status of an empty bay succeeds and says ABSENT, whereas getCvInfo for the
    // same bay is refused below.
    ASSERT_EQ(soap_call_qzcv__getCvStatus(soap.get(), url.c_str(), "", 2, status), SOAP_OK);
    EXPECT_EQ(status.cvStatus->bayNumber, 2);
    EXPECT_EQ(status.cvStatus->cvRole, qzcv__cvRole__CV_USCOREABSENT);

    // Bay 2 exists but is empty and gives 4. The numbers 3, 0 and -1 lie outside the two bays and
    // give 3.
    const struct {
        int bay;
        int code;
    } cases[] = {{2, 4}, {3, 3}, {0, 3}, {-1, 3}};
    for (const auto& c : cases) {
        soap = simClient(address, key);
        qzcv__getCvInfoResponse info;
        EXPECT_NE(soap_call_qzcv__getCvInfo(soap.get(), url.c_str(), "", c.bay, info), SOAP_OK) << c.bay;
        const cvFault fault = cvClassifyFault(soap.get());
        EXPECT_EQ(fault.kind, cvFaultCase::ControllerFault) << c.bay;
        EXPECT_EQ(fault.errorCode, c.code) << c.bay;
    }

    // Only the Active controller takes a flash request.
    const std::string token = simUploadImage(address, key, 3, 0x60);
    // The Standby accepts the upload and hands out a token, so the refusal with 5 below comes from
    // the flash request itself.
    ASSERT_FALSE(token.empty());
    soap = simClient(address, key);
    qzcv__flashCvRomResponse flash;
    EXPECT_NE(soap_call_qzcv__flashCvRom(soap.get(), url.c_str(), "", token, true, flash), SOAP_OK);
    EXPECT_EQ(cvClassifyFault(soap.get()).errorCode, 5);
}

// The test runners hand the emulator a pipe as standard input: its end stops
// the emulator, which otherwise sleeps until something happens.
TEST(EmulatorSession, StopsWhenItsStandardInputEnds)
{
    EmulatorProcess emu("127.0.0.72", "{}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    // closeInput gives the exit status: the end of the input counts as a regular stop, 0, like a
    // stop by signal. The log line then shows that the input was the cause.
    EXPECT_EQ(emu.closeInput(), 0) << emu.log();
    EXPECT_NE(emu.log().find("stopping: standard input ended"), std::string::npos) << emu.log();
}

} // namespace
