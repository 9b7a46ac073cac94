/*
 * Checks how the emulator's JSON scenario becomes a Scenario, or an error text that points to the
 * mistake. parseScenario() returns 0 or -1, and the tests cover the defaults, a text that sets
 * many keys, and a table of refused inputs. Names in the JSON are compared here as the numbers
 * they are stored as.
 */
#include "sim/Scenario.h"

#include <gtest/gtest.h>

namespace {

TEST(Scenario, EmptyObjectPlaysTwoControllersAt350)
{
    Scenario s;
    std::string error;
    // ASSERT rather than EXPECT, and the size check below likewise, because the test goes on to
    // index the controllers.
    ASSERT_EQ(parseScenario("{}", s, error), 0) << error;
    ASSERT_EQ(s.controllers.size(), 2u);
    EXPECT_EQ(s.controllers[0].bay, 1);
    EXPECT_EQ(s.controllers[0].role, 4);
    EXPECT_EQ(s.controllers[1].bay, 2);
    EXPECT_EQ(s.controllers[1].role, 1);
    EXPECT_EQ(s.controllers[1].fwVersion, "3.50");
    // There are 13 diagnostics entries even when the scenario gives none.
    EXPECT_EQ(s.controllers[0].diagnostics.size(), 13u);
    EXPECT_EQ(s.answeringBay, 1);
    EXPECT_FALSE(s.passwordChanges);
    EXPECT_TRUE(s.faults.empty());
}

TEST(Scenario, ReadsGivenValuesByNameAndNumber)
{
    // Values may be given as names or as numbers: the role and the statuses are names here, the
    // board type is a number. Keys left out are meant to keep their defaults, also inside an
    // object that is given in part.
    const char* text = R"({
        "password": "secret", "passwordAfterReboot": "", "answeringBay": 2, "standbyReturns": false,
        "controllers": [
            {"bay": 2, "role": "ACTIVE", "fwVersion": "2.25", "boardType": 12, "uid": 4,
             "operationalStatus": "OP_STATUS_NON-RECOVERABLE_ERROR", "diagnostics": "DIAGNOSTIC-ERROR",
             "syslogStrlen": -5, "network": {"dns": ["192.0.2.53"], "dhcpEnabled": true},
             "flashesNotTaken": [1, 3]}],
        "timing": {"flashSteps": 2, "rebootDowntimeMs": 0},
        "faults": [{"operation": "getCvInfo", "kind": "wrongElement", "bay": 2, "occurrence": 3, "count": 0,
                    "phase": "afterReboot", "element": "getCvInfoReply"}]
    })";
    Scenario s;
    std::string error;
    ASSERT_EQ(parseScenario(text, s, error), 0) << error;
    EXPECT_EQ(s.password, "secret");
    // The new password is the empty string, so it is the presence of the key that counts as a
    // change, not its content.
    EXPECT_TRUE(s.passwordChanges);
    EXPECT_EQ(s.passwordAfterReboot, "");
    EXPECT_FALSE(s.standbyReturns);
    // A given controller list replaces the default pair and is not merged with it.
    ASSERT_EQ(s.controllers.size(), 1u);
    const ControllerSpec& c = s.controllers[0];
    EXPECT_EQ(c.role, 4);
    EXPECT_EQ(c.uid, 4);
    EXPECT_EQ(c.operationalStatus, 7);
    // A single name in place of a list is applied to all 13 entries.
    EXPECT_EQ(c.diagnostics, std::vector<int>(13, 3));
    // The board type has no field of its own in this check: it arrives as a name and value pair,
    // with the number 12 turned into text.
    ASSERT_EQ(c.extraData.size(), 1u);
    EXPECT_EQ(c.extraData[0].name, "BoardType");
    EXPECT_EQ(c.extraData[0].value, "12");
    // The separate flag records that the key was present, and a negative length is kept as it is.
    EXPECT_TRUE(c.syslogStrlenGiven);
    EXPECT_EQ(c.syslogStrlen, -5);
    EXPECT_EQ(c.flashesNotTaken, (std::vector<int>{1, 3}));
    EXPECT_EQ(c.dns, std::vector<std::string>{"192.0.2.53"});
    EXPECT_TRUE(c.dhcpEnabled);
    EXPECT_EQ(s.timing.flashSteps, 2);
    EXPECT_EQ(s.timing.rebootDowntimeMs, 0);
    // The timing object sets two other keys, so this one must still have its default.
    EXPECT_EQ(s.timing.flashStepMs, 400);
    ASSERT_EQ(s.faults.size(), 1u);
    const FaultSpec& f = s.faults[0];
    EXPECT_EQ(f.kind, FaultKind::WrongElement);
    EXPECT_EQ(f.bay, 2);
    EXPECT_EQ(f.occurrence, 3);
    // A count of 0 is accepted, and a FaultPlan takes it as firing without end.
    EXPECT_EQ(f.count, 0);
    EXPECT_EQ(f.phase, FaultPhase::AfterReboot);
    EXPECT_EQ(f.element, "getCvInfoReply");
}

TEST(Scenario, RefusesMistakesNamingTheKey)
{
    // Each row pairs a wrong scenario with a piece of text that the error must contain. Some rows
    // differ only in the reason: bay 3 is refused as a value, while bay 2 is refused because the
    // list holds only bay 1. List entries are named with an index from 0, as in
    // controllers[0].role.
    const struct {
        const char* text;
        const char* named;
    } cases[] = {
        {"[1, 2]", "must be an object"},
        {"{\"pasword\": \"x\"}", "pasword"},
        {"{\"user\": 5}", "scenario.user"},
        {"{\"answeringBay\": 3}", "answeringBay"},
        {"{\"answeringBay\": 2, \"controllers\": [{\"bay\": 1}]}", "answeringBay 2"},
        {"{\"controllers\": []}", "controllers"},
        {"{\"controllers\": [{\"role\": \"ACTIVE\"}]}", "\"bay\""},
        {"{\"controllers\": [{\"bay\": 1}, {\"bay\": 1}]}", "bay 1 is given twice"},
        {"{\"controllers\": [{\"bay\": 1, \"role\": \"PRIMARY\"}]}", "controllers[0].role"},
        {"{\"controllers\": [{\"bay\": 1, \"diagnostics\": [\"NO_ERROR\"]}]}", "diagnostics"},
        {"{\"controllers\": [{\"bay\": 1, \"network\": {\"mac\": \"x\"}}]}", "mac"},
        {"{\"controllers\": [{\"bay\": 1, \"flashesNotTaken\": 1}]}", "controllers[0].flashesNotTaken"},
        {"{\"controllers\": [{\"bay\": 1, \"flashesNotTaken\": [0]}]}", "controllers[0].flashesNotTaken"},
        {"{\"timing\": {\"flashSteps\": 0}}", "timing.flashSteps"},
        {"{\"faults\": [{\"operation\": \"getCvInfo\"}]}", "\"kind\""},
        {"{\"faults\": [{\"operation\": \"getInfo\", \"kind\": \"noAnswer\"}]}", "faults[0].operation"},
        {"{\"faults\": [{\"operation\": \"getCvInfo\", \"kind\": \"slow\"}]}", "faults[0].kind"},
        {"{\"faults\": [{\"operation\": \"getCvId\", \"kind\": \"wrongCrc\"}]}", "uploadFile"},
        {"{\"maxUploadBytes\": -1}", "maxUploadBytes"},
        {"{\"user\": ", "not valid JSON"},
    };
    for (const auto& c : cases) {
        // A fresh Scenario and error for each row keep one refused text from affecting the next.
        Scenario s;
        std::string error;
        EXPECT_EQ(parseScenario(c.text, s, error), -1) << c.text;
        // Only a part of the message is searched for, so its wording can change as long as the key
        // is still named.
        EXPECT_NE(error.find(c.named), std::string::npos) << c.text << " gave: " << error;
    }
}

} // namespace
