// Answers built to hurt the decoder: none may crash it or make it allocate
// without bound; each either decodes or fails the exchange.
#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <string>

#include "protocol/CannedController.h"
#include "protocol/ClientContext.h"
#include "protocol/Convert.h"
#include "protocol/DecodeLimits.h"
#include "protocol/Fault.h"
#include "soapH.h"

namespace {

// The full size is reserved up front, since callers build texts of many megabytes from small
// parts.
std::string repeat(const std::string& part, size_t count)
{
    std::string text;
    text.reserve(part.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += part;
    return text;
}

// Returns the result of the call and fills kept even when the call failed. That lets a test check
// that a refused answer leaves no partial text behind.
int pollSyslog(const std::string& children, std::string& kept)
{
    CannedController controller(
        soap12Envelope("<qzcv:getSyslogResponse><qzcv:syslog>" + children + "</qzcv:syslog></qzcv:getSyslogResponse>"));
    qzcv__getSyslogResponse answer;
    const int rc = soap_call_qzcv__getCvSyslog(controller.soap(), CANNED_ENDPOINT, "", 1, 0, answer);
    kept = cvSyslogText(answer.syslog);
    return rc;
}

TEST(HostileAnswers, SyslogOfManyMegabytesUpToTheTextLimit)
{
    // The text is exactly as long as the limit allows and must arrive whole. The announced length,
    // 2147483647, is far from the real one, yet the size kept follows the text received. One more
    // byte, the "y" below, makes the exchange fail, and nothing of the log is kept.
    const std::string log(static_cast<size_t>(CV_MAX_TEXT_BYTES), 'x');
    std::string kept;
    ASSERT_EQ(
        pollSyslog("<qzcv:syslogStrlen>2147483647</qzcv:syslogStrlen><qzcv:logContents>" + log + "</qzcv:logContents>",
                   kept),
        SOAP_OK);
    EXPECT_EQ(kept.size(), log.size());

    EXPECT_NE(
        pollSyslog("<qzcv:syslogStrlen>5</qzcv:syslogStrlen><qzcv:logContents>" + log + "y</qzcv:logContents>", kept),
        SOAP_OK);
    EXPECT_EQ(kept, "");
}

TEST(HostileAnswers, HugeOrNonNumericLengthFields)
{
    // The log text is valid in both answers, so the length field alone makes them fail. A number
    // too large for the field is refused by the decoder, not clamped as cvDecimalToInt would do.
    std::string kept;
    EXPECT_NE(pollSyslog("<qzcv:syslogStrlen>99999999999999999999</qzcv:syslogStrlen>"
                         "<qzcv:logContents>abc</qzcv:logContents>",
                         kept),
              SOAP_OK);
    EXPECT_NE(pollSyslog("<qzcv:syslogStrlen>lots</qzcv:syslogStrlen><qzcv:logContents>abc</qzcv:logContents>", kept),
              SOAP_OK);
}

int pollEvents(size_t count, std::vector<cvEventRecord>& events)
{
    CannedController controller(soap12Envelope(
        "<qzcv:getAllEventsResponse><qzcv:eventInfoArray>" +
        repeat("<qzcv:eventInfo><qzcv:event>EVENT_FLASH_PROGRESS</qzcv:event><qzcv:numValue>1</qzcv:numValue>"
               "</qzcv:eventInfo>",
               count) +
        "</qzcv:eventInfoArray></qzcv:getAllEventsResponse>"));
    qzcv__getAllEventsResponse answer;
    const int rc = soap_call_qzcv__getAllEvents(controller.soap(), CANNED_ENDPOINT, "", 1, true, false, answer);
    // The events are converted whatever the result was, so the vector passed in is replaced on
    // failure too.
    events = cvEventsFrom(answer.eventInfoArray);
    return rc;
}

TEST(HostileAnswers, ThousandsOfEventsDecodeUpToTheRepeatLimit)
{
    std::vector<cvEventRecord> events;
    // Five thousand events lie within the repeat limit and must all come through. The last one is
    // checked as well, to show that the end of the list was decoded and not just counted.
    ASSERT_EQ(pollEvents(5000, events), SOAP_OK);
    ASSERT_EQ(events.size(), 5000u);
    EXPECT_EQ(events.back().value, 1);

    EXPECT_NE(pollEvents(CV_MAX_REPEATS + 2, events), SOAP_OK);
}

TEST(HostileAnswers, DeeplyNestedUnknownContentIsSkippedWithoutRecursion)
{
    // Each level takes 7 bytes, so the nesting adds 1.4 MB to the answer. A decoder that called
    // itself once per level would go 200000 calls deep and risk running out of stack. The log text
    // after the nesting must still decode, which shows that skipping stopped at the matching end
    // tag.
    const size_t depth = 200000;
    std::string kept;
    EXPECT_EQ(pollSyslog(repeat("<n>", depth) + repeat("</n>", depth) +
                             "<qzcv:syslogStrlen>2</qzcv:syslogStrlen><qzcv:logContents>ok</qzcv:logContents>",
                         kept),
              SOAP_OK);
    EXPECT_EQ(kept, "ok");
}

TEST(HostileAnswers, DeeplyNestedFaultDetail)
{
    const size_t depth = 100000;
    CannedController controller(
        soap12Envelope(
            "<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Receiver</SOAP-ENV:Value></SOAP-ENV:Code>"
            "<SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">x</SOAP-ENV:Text></SOAP-ENV:Reason><SOAP-ENV:Detail>" +
            repeat("<n>", depth) + repeat("</n>", depth) + "</SOAP-ENV:Detail></SOAP-ENV:Fault>"),
        500);
    qzcv__getRackNameResponse answer;
    EXPECT_NE(soap_call_qzcv__getRackName(controller.soap(), CANNED_ENDPOINT, "", answer), SOAP_OK);
    const cvFaultCase kind = cvClassifyFault(controller.soap()).kind;
    // Either outcome is accepted: the nested detail may be read and kept as unknown content, or
    // reading it may fail and leave no fault information. What matters is that the call and the
    // classifier both return.
    EXPECT_TRUE(kind == cvFaultCase::UnknownDetail || kind == cvFaultCase::NoFaultInformation);
}

TEST(HostileAnswers, AnswerBeyondTheMessageLimitFails)
{
    // Each log stays 16 bytes below the text limit, so no single text is refused and the sum alone
    // breaks the message limit. The division rounds down and one is added, which always passes the
    // limit: with a limit of 100 and logs of 30, 3 + 1 logs make 120.
    const std::string log(static_cast<size_t>(CV_MAX_TEXT_BYTES) - 16, 'x');
    const size_t logs = static_cast<size_t>(CV_MAX_MESSAGE_BYTES / log.size()) + 1;
    CannedController controller(
        soap12Envelope("<qzcv:getSyslogResponse>" +
                       repeat("<qzcv:syslog><qzcv:logContents>" + log + "</qzcv:logContents></qzcv:syslog>", logs) +
                       "</qzcv:getSyslogResponse>"));
    qzcv__getSyslogResponse answer;
    EXPECT_NE(soap_call_qzcv__getCvSyslog(controller.soap(), CANNED_ENDPOINT, "", 1, 0, answer), SOAP_OK);
}

// Peak virtual size of this process, in KiB, from /proc.
long peakVirtualKib()
{
    // The label "VmPeak:" is 7 characters long; stol skips the blanks after it and stops before
    // the unit. The result is -1 if the file or the line is not there, which the caller checks
    // for.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmPeak:", 0) == 0)
            return std::stol(line.substr(7));
    return -1;
}

// The runtime reserves an HTTP error answer's body at the length its head
// announces, before reading it: a length past the message limit must fail the
// answer without that reservation. The body itself is a few bytes.
TEST(HostileAnswers, AnswerAnnouncingMoreThanTheMessageLimitFailsWithoutReservingIt)
{
    const std::string page = "<html>moved</html>";
    // Sends a body under a Content-Length that need not match it, and returns the result of the
    // call. For an HTTP error page that result is the HTTP status itself.
    auto fetch = [](const std::string& body, int httpStatus, const std::string& type, unsigned long long announced) {
        CannedController controller(
            body, httpStatus, "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(announced) + "\r\n");
        qzcv__getRackNameResponse answer;
        return soap_call_qzcv__getRackName(controller.soap(), CANNED_ENDPOINT, "", answer);
    };
    const std::string soapType = "application/soap+xml; charset=utf-8";
    EXPECT_EQ(fetch(RACK_ANSWER, 200, soapType, RACK_ANSWER.size()), SOAP_OK);
    EXPECT_EQ(fetch(page, 404, "text/html", page.size()), 404);
    EXPECT_EQ(fetch(page, 404, "text/html", CV_MAX_MESSAGE_BYTES), 404);

    const unsigned long long eightGib = 8ULL << 30;
    // Measured after the ordinary answers above, one of which announces exactly the limit, so that
    // their memory is not counted against the loop. The peak never falls, so even a reservation
    // released at once would show.
    const long before = peakVirtualKib();
    ASSERT_GT(before, 0);
    for (const unsigned long long announced : {CV_MAX_MESSAGE_BYTES + 1, eightGib, 188888888888888ULL}) {
        // The status comes back as 404 or 302 whatever length is announced, so these checks cannot
        // tell whether memory was reserved; the comparison after the loop does that. An answer
        // with status 200 must fail outright, although its body is complete.
        EXPECT_EQ(fetch(page, 404, "text/html", announced), 404) << announced;
        EXPECT_EQ(fetch(page, 302, "text/html", announced), 302) << announced;
        EXPECT_NE(fetch(RACK_ANSWER, 200, soapType, announced), SOAP_OK) << announced;
    }
    // The bound is 4 GiB, written in KiB: 8589934592 / 1024 / 2 = 4194304. Reserving the announced
    // 8 GiB would exceed it, while normal growth during the loop stays far below.
    EXPECT_LT(peakVirtualKib() - before, static_cast<long>(eightGib / 1024 / 2));
}

std::string gzipped(const std::string& text)
{
    z_stream stream{};
    // 15 selects the largest window, and adding 16 makes zlib write a gzip header and trailer
    // instead of its own, to match the Content-Encoding sent with the answer.
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream. A buffer of that size lets the single Z_FINISH
    // call below compress the whole text, so no loop is needed.
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cut to the bytes really written. The count is read before deflateEnd releases the stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A few kilobytes on the wire that inflate beyond the answer limit: the limit
// counts the inflated bytes.
TEST(HostileAnswers, CompressedAnswerIsBoundedAfterInflating)
{
    const std::string item = "<qzcv:extraData qzcv:name=\"x\">" + std::string(1024 * 1024, 'a') + "</qzcv:extraData>";
    auto answerWith = [&item](size_t items) {
        return soap12Envelope("<qzcv:getCvInfoResponse><qzcv:cvInfo>" + repeat(item, items) +
                              "</qzcv:cvInfo></qzcv:getCvInfoResponse>");
    };
    // One item fewer than the limit could hold leaves room for the envelope. Two more items than
    // this are one more than fit: if 10 fit, 9 must decode and 11 must fail.
    const size_t withinLimit = static_cast<size_t>(CV_MAX_MESSAGE_BYTES / item.size()) - 1;

    CannedController small(gzipped(answerWith(withinLimit)), 200, "Content-Encoding: gzip\r\n");
    qzcv__getCvInfoResponse answer;
    ASSERT_EQ(soap_call_qzcv__getCvInfo(small.soap(), CANNED_ENDPOINT, "", 1, answer), SOAP_OK);
    ASSERT_NE(answer.cvInfo, nullptr);
    EXPECT_EQ(answer.cvInfo->extraData.size(), withinLimit);

    const std::string bomb = gzipped(answerWith(withinLimit + 2));
    // Confirms that the compressed answer is under a hundredth of the limit, so its failure below
    // cannot come from its size on the wire.
    EXPECT_LT(bomb.size(), CV_MAX_MESSAGE_BYTES / 100);
    CannedController large(bomb, 200, "Content-Encoding: gzip\r\n");
    EXPECT_NE(soap_call_qzcv__getCvInfo(large.soap(), CANNED_ENDPOINT, "", 1, answer), SOAP_OK);
}

TEST(HostileAnswers, TruncatedAnywhereNeverCrashes)
{
    const std::string full = soap12Envelope(
        "<qzcv:getCvInfoResponse><qzcv:cvInfo><qzcv:bayNumber>1</qzcv:bayNumber><qzcv:name>n</qzcv:name>"
        "<qzcv:extraData qzcv:name=\"BoardType\">3</qzcv:extraData></qzcv:cvInfo></qzcv:getCvInfoResponse>");
    // Cuts at every seventh position, from an empty answer up to one that lacks at least three
    // characters. Each of them must be reported as a failure.
    for (size_t length = 0; length < full.size() - 2; length += 7) {
        CannedController controller(full.substr(0, length));
        qzcv__getCvInfoResponse answer;
        EXPECT_NE(soap_call_qzcv__getCvInfo(controller.soap(), CANNED_ENDPOINT, "", 1, answer), SOAP_OK)
            << "cut at " << length;
        ControllerInfoEntry entry;
        // Copies whatever the failed call left in the answer, which may be no record at all or one
        // filled in part. There is nothing to compare; the copy just has to come back.
        cvCopyInfo(answer.cvInfo, entry);
    }
}

} // namespace
