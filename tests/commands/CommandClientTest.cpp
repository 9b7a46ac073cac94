// The command client against the emulated controller over TLS: records and
// session effects of the commands, the login's three requests, the session
// header after a failed login and after a flash, and the slot rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "CommandTestSupport.h"

namespace {

// The answering controller is in bay 2, so a client that stays on bay 1 would return the wrong
// record. "BoardTypeX" stands before "BoardType" to catch a comparison by prefix, which would give
// 7 and not 12. "syslogStrlen" is shorter than the log text, so the two lengths can be told apart.
const char* const INVENTORY_SCENARIO = R"({
  "rackName": "Rack-Test-7",
  "answeringBay": 2,
  "controllers": [
    { "bay": 1, "role": "STANDBY", "fwVersion": "3.50" },
    { "bay": 2, "role": "ACTIVE", "fwVersion": "3.52", "name": "Corvanel B", "serialNumber": "SN-0002",
      "mmHeight": 44, "mmWidth": 201, "mmDepth": 311,
      "extraData": [ { "name": "BoardTypeX", "value": "7" }, { "name": "BoardType", "value": "12" } ],
      "cvName": "cv-two", "operationalStatus": "OP_STATUS_DEGRADED", "uid": "UID_BLINK",
      "restartCause": 5, "redundancy": false,
      "network": { "dhcpEnabled": true, "dynDnsEnabled": false, "macAddress": "00:11:22:33:44:55",
                   "ipAddress": "10.1.2.3", "netmask": "255.255.255.0", "gateway": "10.1.2.1",
                   "dns": ["10.1.2.53", "10.1.2.54", "10.1.2.55"],
                   "elinkIpAddress": "169.254.1.2", "linkActive": true },
      "syslog": "first line\nsecond line\n", "syslogStrlen": 10 }
  ]
})";

// Runs the inventory commands one after another on a single session. A worker fills the caller's
// variable, so each result is read only after finishes has seen that command end.
TEST(CommandClient, InventoryCommandsFillTheCallersRecords)
{
    EmulatorProcess emu("127.0.0.40", INVENTORY_SCENARIO);
    ASSERT_TRUE(emu.ready()) << emu.log();
    cvCommandClient client("127.0.0.40", testTls());
    ASSERT_TRUE(login(client)) << lastErrorOf(client).code << emu.log();

    int bay = 0;
    ASSERT_TRUE(client.startGetCvId(bay));
    ASSERT_TRUE(finishes(client, CMD_GET_CV_ID));
    EXPECT_EQ(bay, 2);

    // The login set the session bay to the answering controller's.
    ControllerInfoEntry info;
    info.fwVersionCode = 0x360; // discovery's, never the worker's: not the answer's "3.52"
    ASSERT_TRUE(client.startGetCvInfo(info));
    ASSERT_TRUE(finishes(client, CMD_GET_CV_INFO));
    EXPECT_FALSE(lastErrorOf(client).reported);
    EXPECT_EQ(info.bayNumber, 2);
    EXPECT_TRUE(info.youAreHere);
    EXPECT_EQ(info.name, "Corvanel B");
    EXPECT_EQ(info.serialNumber, "SN-0002");
    EXPECT_EQ(info.fwVersion, "3.52");
    EXPECT_EQ(info.mmWidth, 201);
    EXPECT_EQ(info.mmDepth, 311);
    EXPECT_EQ(info.boardType, 12);
    EXPECT_EQ(info.fwVersionCode, 0x360);

    ControllerStatusEntry status;
    ASSERT_TRUE(client.startGetCvStatus(status));
    ASSERT_TRUE(finishes(client, CMD_GET_CV_STATUS));
    EXPECT_EQ(status.bayNumber, 2);
    EXPECT_EQ(status.cvName, "cv-two");
    EXPECT_EQ(status.cvRole, CV_ROLE_ACTIVE);
    // The names in the scenario arrive as numbers: "OP_STATUS_DEGRADED" as 3 here and "UID_BLINK"
    // as 4 below.
    EXPECT_EQ(status.operationalStatus, 3);
    EXPECT_EQ(status.uid, 4);
    EXPECT_EQ(status.restartCause, 5);
    EXPECT_FALSE(status.cvRedundancy);
    EXPECT_EQ(status.diagnosticChecks[12], 2); // NO_ERROR

    ControllerNetworkEntry network;
    ASSERT_TRUE(client.startGetCvNetworkInfo(network));
    ASSERT_TRUE(finishes(client, CMD_GET_CV_NETWORK_INFO));
    EXPECT_TRUE(network.dhcpEnabled);
    EXPECT_EQ(network.macAddress, "00:11:22:33:44:55");
    EXPECT_EQ(network.gateway, "10.1.2.1");
    EXPECT_EQ(network.elinkIpAddress, "169.254.1.2");
    EXPECT_TRUE(network.linkActive);

    std::string rackName;
    ASSERT_TRUE(client.startGetRackName(rackName));
    ASSERT_TRUE(finishes(client, CMD_GET_RACK_NAME));
    EXPECT_EQ(rackName, "Rack-Test-7");

    std::string syslog;
    ASSERT_TRUE(client.startGetSyslog(syslog, 0));
    ASSERT_TRUE(finishes(client, CMD_GET_SYSLOG));
    EXPECT_EQ(syslog, "first line"); // "syslogStrlen" bytes

    // setBay reaches the per-bay commands.
    ASSERT_TRUE(client.setBay(1));
    // The record already filled for bay 2 is used again, so bay 1 and STANDBY also show that old
    // values are overwritten.
    ASSERT_TRUE(client.startGetCvStatus(status));
    ASSERT_TRUE(finishes(client, CMD_GET_CV_STATUS));
    EXPECT_EQ(status.bayNumber, 1);
    EXPECT_EQ(status.cvRole, CV_ROLE_STANDBY);
}

// Reads the requests that the emulator recorded. They count from 0 in the order of arrival: 0 to 2
// belong to the first login, 3 is getRackName and 4 begins the second login.
TEST(CommandClient, LoginCostsThreeRequestsAndLaterCommandsCarryTheKey)
{
    TemporaryDirectory records;
    EmulatorProcess emu("127.0.0.41", R"({"user": "root", "password": "s3cret"})", records.path());
    ASSERT_TRUE(emu.ready()) << emu.log();
    cvCommandClient client("127.0.0.41", testTls());
    ASSERT_TRUE(login(client, "root", "s3cret")) << emu.log();
    EXPECT_EQ(recordedOperations(records), (std::vector<std::string>{"userLogIn", "getCvId", "getCvStatus"}));
    // The first login goes without any header; the next two carry the token.
    EXPECT_EQ(recordedRequest(records, 0).find("Security"), std::string::npos);
    EXPECT_NE(recordedRequest(records, 1).find("cvSessionKey"), std::string::npos);

    std::string rackName;
    ASSERT_TRUE(client.startGetRackName(rackName));
    ASSERT_TRUE(finishes(client, CMD_GET_RACK_NAME));
    EXPECT_FALSE(lastErrorOf(client).reported);
    EXPECT_EQ(rackName, "Rack-01");

    // A second login while a key is held sends an empty security element.
    ASSERT_TRUE(login(client, "root", "s3cret"));
    const std::string relogin = recordedRequest(records, 4);
    EXPECT_NE(relogin.find("Security"), std::string::npos);
    // The element is there but holds no key: the token of the first login must not go along with a
    // new one.
    EXPECT_EQ(relogin.find("cvSessionKey"), std::string::npos);

    // A wrong password: the controller's code and text come through.
    ASSERT_TRUE(client.startLogin("root", "wrong"));
    ASSERT_TRUE(finishes(client, CMD_LOGIN));
    const LastError refused = lastErrorOf(client);
    EXPECT_TRUE(refused.reported);
    EXPECT_EQ(refused.code, 150);
    EXPECT_FALSE(refused.text.empty());
}

// The fault hits the last of the login's three requests, when the controller has already handed
// out a key. The login must then fail as a whole and the key must not be used by the next command.
TEST(CommandClient, LoginWhoseStatusRequestFailsKeepsNoKey)
{
    TemporaryDirectory records;
    EmulatorProcess emu("127.0.0.42",
                        R"({"faults": [{"operation": "getCvStatus", "kind": "controllerFault", "code": 77,
                                        "text": "status unavailable"}]})",
                        records.path());
    ASSERT_TRUE(emu.ready()) << emu.log();
    cvCommandClient client("127.0.0.42", testTls());
    ASSERT_TRUE(client.startLogin("admin", "admin"));
    ASSERT_TRUE(finishes(client, CMD_LOGIN));
    const LastError failed = lastErrorOf(client);
    EXPECT_EQ(failed.code, 77);
    EXPECT_EQ(failed.text, "status unavailable");

    std::string rackName = "unchanged";
    ASSERT_TRUE(client.startGetRackName(rackName));
    ASSERT_TRUE(finishes(client, CMD_GET_RACK_NAME));
    EXPECT_EQ(lastErrorOf(client).code, 9); // the controller: no session key
    // A failed command leaves the caller's variable as it was.
    EXPECT_EQ(rackName, "unchanged");
    const std::vector<std::string> operations = recordedOperations(records);
    // Three requests of the login and the one after it. The size is asserted first because the
    // next line reads element 3.
    ASSERT_EQ(operations.size(), 4u);
    EXPECT_EQ(operations[3], "getRackName");
    EXPECT_EQ(recordedRequest(records, 3).find("Security"), std::string::npos);
}

// Uploads an image, flashes it and then sends one more command, which must go out without the
// session key. While the flash is running, a second start of the same kind must be refused.
TEST(CommandClient, FlashDropsTheSessionAndOccupiesItsSlot)
{
    TemporaryDirectory records;
    TemporaryDirectory files;
    const std::string image = files.path() + "/fw.bin";
    // The image comes from a helper script, so this test needs python3 on the path.
    const std::string make =
        std::string("python3 ") + CV_SOURCE_DIR + "/tests/support/make_image.py " + image + " --version 3.60";
    ASSERT_EQ(std::system(make.c_str()), 0);
    // The flash answer is held back for 1500 ms, so the first flash is still running when the
    // second start is tried. The reboot is put off by 30 seconds so that the controller can still
    // answer the getRackName that follows.
    EmulatorProcess emu("127.0.0.43",
                        R"({"timing": {"flashSteps": 1, "flashStepMs": 50, "standbyRebootMs": 100,
                                       "flashAnswerDelayMs": 1500, "rebootDelayMs": 30000}})",
                        records.path());
    ASSERT_TRUE(emu.ready()) << emu.log();
    cvCommandClient client("127.0.0.43", testTls());
    ASSERT_TRUE(login(client));
    std::string token;
    ASSERT_TRUE(client.startUpload(uploadImageOf(image), 0, token));
    ASSERT_TRUE(finishes(client, CMD_UPLOAD_FILE));
    ASSERT_FALSE(lastErrorOf(client).reported) << lastErrorOf(client).code;
    // The worker fills the token that startFlash needs, so the upload has to be finished and free
    // of errors before it is used.
    ASSERT_FALSE(token.empty());

    ASSERT_TRUE(client.startFlash(token, false));
    EXPECT_FALSE(client.startFlash(token, false)); // one command of a kind at a time
    EXPECT_EQ(lastErrorOf(client).code, 1002);
    ASSERT_TRUE(finishes(client, CMD_FLASH));
    EXPECT_FALSE(lastErrorOf(client).reported) << lastErrorOf(client).code << emu.log();

    std::string rackName;
    ASSERT_TRUE(client.startGetRackName(rackName));
    ASSERT_TRUE(finishes(client, CMD_GET_RACK_NAME));
    const std::vector<std::string> operations = recordedOperations(records);
    ASSERT_EQ(operations.back(), "getRackName");
    // Looked up by the last index and not by a fixed number, so the check does not depend on how
    // many requests the upload and the flash take.
    EXPECT_EQ(recordedRequest(records, operations.size() - 1).find("Security"), std::string::npos);
    EXPECT_EQ(lastErrorOf(client).code, 9);
}

// Walks a command slot through its states: never started, finished and reaped by isRunning, and
// finished but reaped by the next start.
TEST(CommandClient, SlotRules)
{
    EmulatorProcess emu("127.0.0.48", "{}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    cvCommandClient client("127.0.0.48", testTls());

    // A code never started, and codes outside the slots.
    EXPECT_FALSE(client.isRunning(CMD_GET_CV_INFO));
    EXPECT_EQ(lastErrorOf(client).code, 1000);
    // -1 and CV_COMMAND_SLOTS are the nearest codes outside the valid range. They give 1004
    // (invalid command), whereas a valid code whose slot is empty gives 1000.
    for (const int code : {-1, CV_COMMAND_SLOTS, 1000}) {
        EXPECT_FALSE(client.isRunning(code));
        EXPECT_EQ(lastErrorOf(client).code, 1004) << code;
    }

    ASSERT_TRUE(login(client));
    // The successful login has cleared the 1004 that the loop above left behind.
    const LastError none = lastErrorOf(client);
    EXPECT_FALSE(none.reported);
    EXPECT_EQ(none.code, 0);
    EXPECT_TRUE(none.text.empty());

    // isRunning reaps a finished worker: the next look finds the slot empty.
    int bay = 0;
    ASSERT_TRUE(client.startGetCvId(bay));
    // isRunning turns false when it finds the worker finished and reaps it in the same call, so
    // its result can be used after this loop.
    while (client.isRunning(CMD_GET_CV_ID))
        sleepMilliseconds(10);
    EXPECT_FALSE(lastErrorOf(client).reported);
    EXPECT_FALSE(client.isRunning(CMD_GET_CV_ID));
    EXPECT_EQ(lastErrorOf(client).code, 1000);

    // A finished worker left in its slot is reaped by the next start of its
    // code: without isRunning, starts are refused only while it runs.
    ASSERT_TRUE(client.startGetCvId(bay));
    // Bounds the loop below, so a worker that never ends makes the test fail and not hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool restarted = false;
    // The start is tried first and the other conditions count only when it is refused. Only 1002,
    // the slot still being busy, is worth another try; any other error ends the loop and is
    // printed below.
    while (!(restarted = client.startGetCvId(bay)) && lastErrorOf(client).code == 1002 &&
           std::chrono::steady_clock::now() < deadline)
        sleepMilliseconds(10);
    EXPECT_TRUE(restarted) << lastErrorOf(client).code;
    ASSERT_TRUE(finishes(client, CMD_GET_CV_ID));
    EXPECT_EQ(bay, 1);
}

TEST(CommandClient, UnreachableControllerGivesConnectFailure)
{
    // Nothing listens on this address.
    cvCommandClient client("127.0.0.45", testTls());
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.startLogin("admin", "admin"));
    ASSERT_TRUE(finishes(client, CMD_LOGIN, 10000));
    // The wait above allows 10 seconds so that a slow failure still ends the command; this check
    // then demands that it took less than 5.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(lastErrorOf(client).code, 1013);
}

TEST(CommandClient, SilentControllerEndsAtTheSessionTimeout)
{
    EmulatorProcess emu("127.0.0.46", R"({"faults": [{"operation": "getRackName", "kind": "noAnswer"}]})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    cvCommandClient client("127.0.0.46", testTls());
    ASSERT_TRUE(login(client));
    // Set after the login, so the short limit applies to the request that gets no answer and not
    // to the three requests before it.
    ASSERT_TRUE(client.setTimeout(1));
    std::string rackName;
    ASSERT_TRUE(client.startGetRackName(rackName));
    // One second for the receive, and up to five more while TLS closes.
    ASSERT_TRUE(finishes(client, CMD_GET_RACK_NAME, 9000));
    // Code 1015 and not 1013: the connection was made and then ended without an answer.
    EXPECT_EQ(lastErrorOf(client).code, 1015);
}

// Connects twice to the same controller, first with the default trust and then with verification
// turned off. The second login succeeds, so the first failed because of the certificate alone.
TEST(CommandClient, ControllerIdentityIsVerified)
{
    EmulatorProcess emu("127.0.0.47", "{}");
    ASSERT_TRUE(emu.ready()) << emu.log();

    // The system trust store does not know the test CA.
    cvCommandClient untrusting("127.0.0.47");
    ASSERT_TRUE(untrusting.startLogin("admin", "admin"));
    ASSERT_TRUE(finishes(untrusting, CMD_LOGIN));
    const LastError rejected = lastErrorOf(untrusting);
    EXPECT_EQ(rejected.code, 1017);
    // The text carries the reason, which becomes part of the message shown for 1017.
    EXPECT_FALSE(rejected.text.empty());

    cvTlsOptions insecure;
    insecure.insecure = true;
    cvCommandClient unverified("127.0.0.47", insecure);
    EXPECT_TRUE(login(unverified));
}

// First moves the session away from its initial state, with a key, a finished upload, another bay
// and a reported error, and then checks that reset takes each of them back.
TEST(CommandClient, ResetPutsTheSessionBack)
{
    TemporaryDirectory records;
    TemporaryDirectory files;
    EmulatorProcess emu("127.0.0.63", "{}", records.path());
    ASSERT_TRUE(emu.ready()) << emu.log();
    cvCommandClient client("127.0.0.63", testTls());
    ASSERT_TRUE(login(client));
    std::string token;
    ASSERT_TRUE(client.startUpload(uploadImageOf(files.write("image.bin", patternBytes(3000))), 0, token));
    ASSERT_TRUE(finishes(client, CMD_UPLOAD_FILE));
    std::string syslog;
    // The syslog request for bay 9 is there to fail: it leaves the reported error that reset has
    // to clear.
    ASSERT_TRUE(client.setBay(9));
    ASSERT_TRUE(client.startGetSyslog(syslog, 0));
    ASSERT_TRUE(finishes(client, CMD_GET_SYSLOG));
    ASSERT_TRUE(lastErrorOf(client).reported);

    client.reset();
    EXPECT_FALSE(lastErrorOf(client).reported);
    cvUploadProgress progress;
    ASSERT_TRUE(client.uploadProgress(progress));
    // The finished upload had moved the progress on, so zero here comes from the reset.
    EXPECT_EQ(progress.percentage, 0);
    EXPECT_EQ(progress.bytesPerSecond, 0);

    // The key is gone and the bay is 1 again.
    ControllerStatusEntry status;
    ASSERT_TRUE(client.startGetCvStatus(status));
    ASSERT_TRUE(finishes(client, CMD_GET_CV_STATUS));
    // The controller's answer to a request without a session key, as after a failed login.
    EXPECT_EQ(lastErrorOf(client).code, 9);
    const std::string request = recordedRequest(records, recordedOperations(records).size() - 1);
    EXPECT_EQ(request.find("Security"), std::string::npos);
    // The bay is looked for as an element with the value 1; before the reset it was 9.
    EXPECT_NE(request.find(">1</"), std::string::npos);
}

} // namespace
