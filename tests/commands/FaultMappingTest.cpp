// Each way an exchange can fail, as the command's status.
#include <gtest/gtest.h>

#include "CommandTestSupport.h"

namespace {

TEST(FaultMapping, EachFaultClassGivesItsStatus)
{
    // The n-th "getRackName" meets the n-th fault.
    TemporaryDirectory records;
    EmulatorProcess emu("127.0.0.44", R"({"faults": [
        {"operation": "getRackName", "occurrence": 1, "kind": "controllerFault", "code": 150, "text": "password changed"},
        {"operation": "getRackName", "occurrence": 2, "kind": "emptyDetail"},
        {"operation": "getRackName", "occurrence": 3, "kind": "dropConnection"},
        {"operation": "getRackName", "occurrence": 4, "kind": "faultWithoutDetail"},
        {"operation": "getRackName", "occurrence": 5, "kind": "wrongElement"},
        {"operation": "getRackName", "occurrence": 6, "kind": "controllerFault", "code": 0, "text": "zero"},
        {"operation": "getRackName", "occurrence": 7, "kind": "controllerFault", "code": 4020, "text": "t4020"},
        {"operation": "getRackName", "occurrence": 8, "kind": "controllerFault", "code": 4021, "text": "t4021"},
        {"operation": "getRackName", "occurrence": 9, "kind": "controllerFault", "code": 1003, "text": "t1003"},
        {"operation": "getRackName", "occurrence": 10, "kind": "controllerFault", "code": 1006, "text": "t1006"},
        {"operation": "getRackName", "occurrence": 11, "kind": "controllerFault", "code": 1000, "text": "t1000"},
        {"operation": "getRackName", "occurrence": 12, "kind": "controllerFault", "code": 99999, "text": "t99999"},
        {"operation": "getRackName", "occurrence": 13, "kind": "controllerFault", "code": -5, "text": ""},
        {"operation": "getRackName", "occurrence": 14, "kind": "controllerFault", "code": 999, "text": "t999"},
        {"operation": "getRackName", "occurrence": 15, "kind": "controllerFault", "code": 1, "text": "t1"}
    ]})",
                        records.path());
    ASSERT_TRUE(emu.ready()) << emu.log();
    struct Case {
        const char* fault;
        int status;
        const char* text; // expected error text, or nullptr: whatever it held before
        bool keyDropped;
    };
    const Case cases[] = {
        {"controller fault", 150, "password changed", false},
        {"empty detail", 1007, nullptr, false},
        {"dropped connection", 1015, nullptr, false},
        {"fault without detail", 1014, nullptr, true},
        {"wrong answer element", 1014, nullptr, true},
        {"controller fault with code 0", 1019, "zero (controller error 0)", false},
        // Codes outside the controller's own range are its failure, never a status of the client.
        {"controller code 4020", 1019, "t4020 (controller error 4020)", false},
        {"controller code 4021", 1019, "t4021 (controller error 4021)", false},
        {"controller code 1003", 1019, "t1003 (controller error 1003)", false},
        {"controller code 1006", 1019, "t1006 (controller error 1006)", false},
        {"controller code 1000", 1019, "t1000 (controller error 1000)", false},
        {"controller code 99999", 1019, "t99999 (controller error 99999)", false},
        {"controller code -5", 1019, " (controller error -5)", false},
        {"controller code 999", 999, "t999", false},
        {"controller code 1", 1, "t1", false},
    };
    cvCommandClient client("127.0.0.44", testTls());
    std::string previousText;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(login(client));
        std::string rackName = "unchanged";
        ASSERT_TRUE(client.startGetRackName(rackName));
        ASSERT_TRUE(finishes(client, CMD_GET_RACK_NAME));
        const LastError error = lastErrorOf(client);
        EXPECT_TRUE(error.reported);
        EXPECT_EQ(error.code, c.status);
        EXPECT_EQ(error.text, c.text != nullptr ? c.text : previousText);
        EXPECT_EQ(rackName, "unchanged");
        previousText = error.text;

        // Whether the next request still carries the key.
        int bay = 0;
        ASSERT_TRUE(client.startGetCvId(bay));
        ASSERT_TRUE(finishes(client, CMD_GET_CV_ID));
        const std::vector<std::string> operations = recordedOperations(records);
        ASSERT_EQ(operations.back(), "getCvId");
        const bool carriedKey =
            recordedRequest(records, operations.size() - 1).find("cvSessionKey") != std::string::npos;
        EXPECT_EQ(carriedKey, !c.keyDropped);
        // Without the key the controller refused it, with a text of its own.
        const LastError refused = lastErrorOf(client);
        EXPECT_EQ(refused.code, c.keyDropped ? 9 : 0);
        if (refused.reported)
            previousText = refused.text;
    }
}

TEST(FaultMapping, UnreachableControllerKeepsTheSessionKey)
{
    // Log in, then lose the controller: the key must survive the failed
    // command, which is what lets discovery log in again after a reboot.
    auto emu = std::make_unique<EmulatorProcess>("127.0.0.60", "{}");
    ASSERT_TRUE(emu->ready()) << emu->log();
    cvCommandClient client("127.0.0.60", testTls());
    ASSERT_TRUE(login(client));
    emu.reset();

    std::string rackName;
    ASSERT_TRUE(client.startGetRackName(rackName));
    ASSERT_TRUE(finishes(client, CMD_GET_RACK_NAME, 10000));
    EXPECT_EQ(lastErrorOf(client).code, 1013);

    TemporaryDirectory records;
    EmulatorProcess again("127.0.0.60", "{}", records.path());
    ASSERT_TRUE(again.ready()) << again.log();
    ASSERT_TRUE(client.startGetRackName(rackName));
    ASSERT_TRUE(finishes(client, CMD_GET_RACK_NAME));
    // The restarted emulator knows no session: its answer is a fault, but
    // the request went with the key.
    EXPECT_EQ(recordedOperations(records), std::vector<std::string>{"getRackName"});
    EXPECT_NE(recordedRequest(records, 0).find("cvSessionKey"), std::string::npos);
}

} // namespace
