// Fault injections as a real client sees them.
#include "RawTlsClient.h"
#include "SimFlash.h"

#include <gtest/gtest.h>

namespace {

// Each pass of the loop uses up one occurrence of getCvId, so the rows of the table must stay in
// the order of the occurrence numbers in the scenario. An extra getCvId call before or within the
// loop would shift every later row.
TEST(EmulatorFaults, EachKindReachesTheClientAsItsFaultCase)
{
    const std::string address = "127.0.0.36";
    EmulatorProcess emu(address, R"({"timing": {"heartbeatMs": 200}, "faults": [
        {"operation": "getCvId", "occurrence": 1, "kind": "controllerFault", "code": 31, "text": "busy"},
        {"operation": "getCvId", "occurrence": 2, "kind": "faultWithoutDetail"},
        {"operation": "getCvId", "occurrence": 3, "kind": "emptyDetail"},
        {"operation": "getCvId", "occurrence": 4, "kind": "wrongElement"},
        {"operation": "getCvId", "occurrence": 5, "kind": "dropConnection"},
        {"operation": "getCvId", "occurrence": 6, "kind": "noAnswer"},
        {"operation": "getCvId", "occurrence": 7, "kind": "noAnswer", "holdMs": 300},
        {"operation": "getCvId", "occurrence": 8, "kind": "resetMidAnswer"},
        {"operation": "getCvSyslog", "kind": "wrongElement", "element": "getCvSyslogResponse"},
        {"operation": "subscribeForEvents", "kind": "wrongElement", "element": "subscribeForEventsResponse"}]})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    const std::string key = simLogin(address, "admin", "admin");
    const std::string url = cvEndpointUrl(address);

    // Only controllerFault carries a code and a text to the client. A wrongly named element ends
    // up in the same case as a fault without detail, and the four connection failures all end up
    // as NoFaultInformation.
    const struct {
        const char* what;
        cvFaultCase kind;
        int code;
        const char* text;
    } cases[] = {
        {"controllerFault", cvFaultCase::ControllerFault, 31, "busy"},
        {"faultWithoutDetail", cvFaultCase::NoDetail, 0, ""},
        {"emptyDetail", cvFaultCase::EmptyDetail, 0, ""},
        {"wrongElement", cvFaultCase::NoDetail, 0, ""},
        {"dropConnection", cvFaultCase::NoFaultInformation, 0, ""},
        {"noAnswer until the client gives up", cvFaultCase::NoFaultInformation, 0, ""},
        {"noAnswer for 300 ms", cvFaultCase::NoFaultInformation, 0, ""},
        {"resetMidAnswer", cvFaultCase::NoFaultInformation, 0, ""},
    };
    for (const auto& c : cases) {
        // The short limit of 2 matters for occurrence 6, which has no holdMs: there the client has
        // to give up by itself. Occurrence 7 ends after 300 ms, well before that limit.
        SoapPtr soap = simClient(address, key, 2);
        qzcv__getCvIdResponse answer;
        EXPECT_NE(soap_call_qzcv__getCvId(soap.get(), url.c_str(), "", answer), SOAP_OK) << c.what;
        const cvFault fault = cvClassifyFault(soap.get());
        EXPECT_EQ(fault.kind, c.kind) << c.what;
        EXPECT_EQ(fault.errorCode, c.code) << c.what;
        EXPECT_EQ(fault.errorText, c.text) << c.what;
    }
    // This is the ninth getCvId. The scenario names occurrences 1 to 8, so it is answered
    // normally.
    SoapPtr soap = simClient(address, key);
    qzcv__getCvIdResponse answer;
    EXPECT_EQ(soap_call_qzcv__getCvId(soap.get(), url.c_str(), "", answer), SOAP_OK) << "the faults are used up";

    // A renamed answer keeps its right content.
    const std::string syslog = rawCall(address, key,
                                       "<qzcv:getCvSyslog><qzcv:bayNumber>1</qzcv:bayNumber>"
                                       "<qzcv:maxsize>0</qzcv:maxsize></qzcv:getCvSyslog>");
    // The raw text is searched because the generated client expects getSyslogResponse, without
    // "Cv", and would reject the renamed element before its content could be looked at.
    EXPECT_NE(syslog.find("<qzcv:getCvSyslogResponse>"), std::string::npos) << syslog;
    EXPECT_EQ(syslog.find("getSyslogResponse"), std::string::npos);
    EXPECT_NE(rawElementText(syslog, "logContents").find("controller started"), std::string::npos);
    // The subscribeForEvents fault names no occurrence. It hits this first subscription, and the
    // next one below goes through and gives a usable pid.
    EXPECT_EQ(simSubscribe(address, key), 0) << "an eventPid under another name is not accepted";

    const int pid = simSubscribe(address, key);
    std::vector<SimEvent> events;
    // Nothing else happens in this enclosure, so the waiting poll ends with the heartbeat, which
    // heartbeatMs brings after about 200 ms.
    ASSERT_TRUE(simPollEvents(address, key, pid, true, events));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().name, "EVENT_HEARTBEAT");
    EXPECT_EQ(emu.stop(), 0) << "a clean stop on SIGTERM\n" << emu.log();
}

} // namespace
