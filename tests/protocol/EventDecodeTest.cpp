// Event answers: names to codes, payload words, subscription answers.
#include <gtest/gtest.h>

#include "protocol/CannedController.h"
#include "protocol/LabelledCase.h"
#include "protocol/Convert.h"
#include "protocol/EventCodes.h"
#include "protocol/EventNames.h"
#include "soapH.h"

namespace {

// The events are inserted as raw XML, so a caller can pass several joined together, or
// hand-written ones that leave out the usual children.
std::string eventsAnswer(const std::string& events)
{
    return soap12Envelope("<qzcv:getAllEventsResponse><qzcv:eventInfoArray>" + events +
                          "</qzcv:eventInfoArray></qzcv:getAllEventsResponse>");
}

// The payload goes in as a complete element between the queue size and the extra data. Those two
// neighbours are there to be passed over: the records are compared by code, value and time stamp.
std::string event(const std::string& name, const std::string& stamp, const std::string& payload)
{
    return "<qzcv:eventInfo><qzcv:event>" + name + "</qzcv:event><qzcv:eventTimeStamp>" + stamp +
           "</qzcv:eventTimeStamp><qzcv:queueSize>3</qzcv:queueSize>" + payload +
           "<qzcv:extraData qzcv:name=\"origin\">bay1</qzcv:extraData></qzcv:eventInfo>";
}

// Decodes a getAllEvents answer; ok tells whether the exchange succeeded.
std::vector<cvEventRecord> pollEvents(const std::string& answerXml, bool& ok)
{
    CannedController controller(answerXml);
    qzcv__getAllEventsResponse answer;
    ok = soap_call_qzcv__getAllEvents(controller.soap(), CANNED_ENDPOINT, "", 7, true, false, answer) == SOAP_OK;
    // The conversion runs here, while the controller and its soap context, which manages the
    // decoded array, still exist. A failed exchange also gives an empty vector, so callers have to
    // look at ok before they read an empty result as "no events".
    return ok ? cvEventsFrom(answer.eventInfoArray) : std::vector<cvEventRecord>();
}

TEST(EventDecode, StandbyProgressBatchKeepsCodesPayloadsAndOrder)
{
    bool ok = false;
    const std::vector<cvEventRecord> events = pollEvents(
        eventsAnswer(
            event("EVENT_STANDBY_FLASH_PROGRESS", "2026-03-01T10:00:00Z", "<qzcv:numValue>40</qzcv:numValue>") +
            event("EVENT_STANDBY_FLASH_PROGRESS", "2026-03-01T10:00:05Z", "<qzcv:numValue>60</qzcv:numValue>") +
            event("EVENT_STANDBY_FLASH_COMPLETE", "2026-03-01T10:00:09Z", "<qzcv:noPayload></qzcv:noPayload>")),
        ok);
    ASSERT_TRUE(ok);
    // The count is asserted, not just expected, because the indexing below would run past the end
    // of a shorter vector.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].eventCode, EVENT_STANDBY_FLASH_PROGRESS);
    EXPECT_EQ(events[0].value, 40);
    // 10:00:00Z on 1 March 2026 is 20513 days and 36000 seconds after the epoch: 20513 * 86400 +
    // 36000 = 1772359200. The second event is five seconds later and ends in 205.
    EXPECT_EQ(events[0].timeStamp, 1772359200);
    EXPECT_EQ(events[1].eventCode, EVENT_STANDBY_FLASH_PROGRESS);
    EXPECT_EQ(events[1].value, 60);
    EXPECT_EQ(events[1].timeStamp, 1772359205);
    EXPECT_EQ(events[2].eventCode, EVENT_STANDBY_FLASH_COMPLETE);
    // An event with an explicit noPayload element has no word to take, so its value is 0.
    EXPECT_EQ(events[2].value, 0);
}

// One event as XML, with the code and the value that its record must carry.
struct PayloadCase : LabelledCase {
    std::string eventXml;
    int32_t code;
    int32_t value;
};

class OneEvent : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(OneEvent, GivesItsCodeAndFirstPayloadWord)
{
    bool ok = false;
    const std::vector<cvEventRecord> events = pollEvents(eventsAnswer(GetParam().eventXml), ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventCode, GetParam().code);
    EXPECT_EQ(events[0].value, GetParam().value);
}

// The value is the first number the payload offers: a status record gives its bay number, 2, and a
// numValue gives itself. A text payload gives 0. So does a payload kind the decoder does not know,
// even though fanInfo holds a bayNumber of 9 inside. An unknown event name changes the code alone
// and keeps its value, 5, and an event without a name element becomes the heartbeat, code 0.
INSTANTIATE_TEST_SUITE_P(
    Payloads, OneEvent,
    ::testing::Values(
        PayloadCase{{"RebootWithStatusRecord"},
                    event("EVENT_CV_REBOOT", "2026-03-01T10:00:00Z",
                          "<qzcv:cvStatus><qzcv:bayNumber>2</qzcv:bayNumber><qzcv:cvRole>ACTIVE</qzcv:cvRole>"
                          "</qzcv:cvStatus>"),
                    EVENT_CV_REBOOT,
                    2},
        PayloadCase{{"ActiveProgress"},
                    event("EVENT_FLASH_PROGRESS", "2026-03-01T10:00:00Z", "<qzcv:numValue>100</qzcv:numValue>"),
                    EVENT_FLASH_PROGRESS,
                    100},
        PayloadCase{{"TextPayload"},
                    event("EVENT_FLASH_PENDING", "2026-03-01T10:00:00Z", "<qzcv:message>queued</qzcv:message>"),
                    EVENT_FLASH_PENDING,
                    0},
        PayloadCase{{"UnknownName"},
                    event("EVENT_SOMETHING_NEW", "2026-03-01T10:00:00Z", "<qzcv:numValue>5</qzcv:numValue>"),
                    CV_EVENT_UNKNOWN,
                    5},
        PayloadCase{{"UnknownPayloadKindIsSkipped"},
                    event("EVENT_STANDBY_FLASH_FAILED", "2026-03-01T10:00:00Z",
                          "<qzcv:fanInfo><qzcv:bayNumber>9</qzcv:bayNumber><qzcv:rpm>9000</qzcv:rpm></qzcv:fanInfo>"),
                    EVENT_STANDBY_FLASH_FAILED,
                    0},
        PayloadCase{{"MissingEventIsHeartbeat"},
                    "<qzcv:eventInfo><qzcv:numValue>1</qzcv:numValue></qzcv:eventInfo>",
                    EVENT_HEARTBEAT,
                    1},
        PayloadCase{{"EventTypeAsAttributedText"},
                    "<qzcv:eventInfo><qzcv:event xsi:type=\"qzcv:eventType\">EVENT_FLASH_STARTED</qzcv:event>"
                    "</qzcv:eventInfo>",
                    EVENT_FLASH_STARTED,
                    0}),
    CaseLabel());

TEST(EventDecode, EmptyArrayIsASuccessfulPollWithoutEvents)
{
    bool ok = false;
    // The two checks belong together, since a failed exchange would return an empty vector as
    // well.
    EXPECT_TRUE(pollEvents(eventsAnswer(""), ok).empty());
    EXPECT_TRUE(ok);
}

TEST(EventDecode, UnknownNameGetsACodeNoTableEventHas)
{
    EXPECT_EQ(cvEventCodeFromName("EVENT_NOT_IN_ANY_TABLE"), CV_EVENT_UNKNOWN);
    // No name for it: so it is neither the heartbeat nor any flash event.
    EXPECT_EQ(cvEventNameFromCode(CV_EVENT_UNKNOWN), nullptr);
}

TEST(EventNames, FixedNumbersOfTheEventsActedOn)
{
    // The numbers are written out instead of using the constants, so renumbering an event fails
    // here even if both lookups still agree with each other.
    const std::pair<const char*, int32_t> fixed[] = {
        {"EVENT_HEARTBEAT", 0},
        {"EVENT_CV_REBOOT", 4118},
        {"EVENT_FLASH_PENDING", 4609},
        {"EVENT_FLASH_STARTED", 4610},
        {"EVENT_FLASH_PROGRESS", 4611},
        {"EVENT_FLASH_COMPLETE", 4612},
        {"EVENT_STANDBY_FLASH_STARTED", 4613},
        {"EVENT_STANDBY_FLASH_PROGRESS", 4614},
        {"EVENT_STANDBY_FLASH_COMPLETE", 4615},
        {"EVENT_STANDBY_FLASH_BOOTING", 4616},
        {"EVENT_STANDBY_FLASH_BOOTED", 4617},
        {"EVENT_STANDBY_FLASH_FAILED", 4624},
    };
    for (const auto& [name, code] : fixed) {
        EXPECT_EQ(cvEventCodeFromName(name), code) << name;
        ASSERT_NE(cvEventNameFromCode(code), nullptr) << code;
        EXPECT_STREQ(cvEventNameFromCode(code), name);
    }
    // 4618 to 4623 are not event codes.
    for (int32_t code = 4618; code <= 4623; ++code)
        EXPECT_EQ(cvEventNameFromCode(code), nullptr) << code;
    EXPECT_EQ(cvEventCodeFromName(""), EVENT_HEARTBEAT);
    // Names are matched with their case: the lower-case spelling of a known event is unknown.
    EXPECT_EQ(cvEventCodeFromName("event_cv_reboot"), CV_EVENT_UNKNOWN);
}

TEST(EventNames, EveryOtherNameMapsBackToItself)
{
    int names = 0;
    // Codes without a name are skipped, so an entry missing from the table would go unnoticed in
    // this loop; the total below catches it. Two codes sharing one name fail the round trip,
    // because the name can map back to just one of them.
    for (int32_t code = -1; code < 5000; ++code) {
        const char* name = cvEventNameFromCode(code);
        if (name == nullptr)
            continue;
        ++names;
        EXPECT_EQ(cvEventCodeFromName(name), code) << name;
    }
    // The total includes the heartbeat and the other events with fixed numbers above. It has to
    // change whenever an event is added to or removed from the table.
    EXPECT_EQ(names, 188);
}

TEST(SubscriptionDecode, AnswerIsEventPidNotTheOperationResponse)
{
    // Both answers carry the same pid, 17, and differ in the element around it. The one named
    // after the operation, as other calls here expect it, must be refused.
    CannedController right(soap12Envelope("<qzcv:eventPid><qzcv:pid>17</qzcv:pid></qzcv:eventPid>"));
    qzcv__eventPid pid;
    ASSERT_EQ(soap_call_qzcv__subscribeForEvents(right.soap(), CANNED_ENDPOINT, "", pid), SOAP_OK);
    EXPECT_EQ(pid.pid, 17);

    CannedController wrong(
        soap12Envelope("<qzcv:subscribeForEventsResponse><qzcv:pid>17</qzcv:pid></qzcv:subscribeForEventsResponse>"));
    EXPECT_NE(soap_call_qzcv__subscribeForEvents(wrong.soap(), CANNED_ENDPOINT, "", pid), SOAP_OK);
}

} // namespace
