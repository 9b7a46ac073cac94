// The five fault cases, from answers as they arrive and from local failures.
#include <gtest/gtest.h>

#include "protocol/CannedController.h"
#include "protocol/LabelledCase.h"
#include "protocol/ClientContext.h"
#include "protocol/Fault.h"
#include "soapH.h"

namespace {

// The caller supplies the whole Detail element, not just its content. That makes it possible to
// build a fault with no detail, with an empty one, or with arbitrary content, which are three
// different cases for the classifier.
std::string soap12Fault(const std::string& detail)
{
    return soap12Envelope(
        "<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Receiver</SOAP-ENV:Value></SOAP-ENV:Code>"
        "<SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">failed</SOAP-ENV:Text></SOAP-ENV:Reason>" +
        detail + "</SOAP-ENV:Fault>");
}

// The code is passed as text so that cases can send padded or non-numeric codes such as " 31 " and
// "E42".
std::string faultInfo(const std::string& code, const std::string& text)
{
    return "<qzcv:faultInfo><qzcv:errorType>DEVICE_BUSY</qzcv:errorType><qzcv:errorCode>" + code +
           "</qzcv:errorCode><qzcv:internalErrorCode>0x11</qzcv:internalErrorCode>"
           "<qzcv:operationName>getCvStatus</qzcv:operationName><qzcv:errorText>" +
           text + "</qzcv:errorText><qzcv:extraData qzcv:name=\"x\">y</qzcv:extraData></qzcv:faultInfo>";
}

// A well-formed answer that is cut in half below to get a truncated one.
const std::string STATUS_ANSWER =
    soap12Envelope("<qzcv:getCvStatusResponse><qzcv:cvStatus><qzcv:bayNumber>1</qzcv:bayNumber>"
                   "<qzcv:cvRole>ACTIVE</qzcv:cvRole></qzcv:cvStatus></qzcv:getCvStatusResponse>");

// An answer with its HTTP status, and the fault expected from it. In the table the error code and
// text are filled for controller faults, and the detail content for unknown details; the fields
// that do not apply stay 0 or empty.
struct FaultCase : LabelledCase {
    std::string answer;
    int httpStatus;
    cvFaultCase kind;
    int errorCode;
    const char* errorText;
    const char* detailContent;
};

class FaultFromAnswer : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultFromAnswer, IsClassifiedFromTheDetailAsReceived)
{
    const FaultCase& c = GetParam();
    CannedController controller(c.answer, c.httpStatus);
    qzcv__getCvStatusResponse answer;
    // The call has to fail first: the classifier reads the fault that the failed call left in this
    // soap context, so both must use the same controller, in this order.
    EXPECT_NE(soap_call_qzcv__getCvStatus(controller.soap(), CANNED_ENDPOINT, "", 1, answer), SOAP_OK);
    const cvFault fault = cvClassifyFault(controller.soap());
    EXPECT_EQ(fault.kind, c.kind);
    EXPECT_EQ(fault.errorCode, c.errorCode);
    EXPECT_EQ(fault.errorText, c.errorText);
    EXPECT_EQ(fault.detailContent, c.detailContent);
}

// Serves both as part of the answers sent and as the expected detail content, so the classifier
// has to hand the markup back character for character, including the namespace declaration and the
// quotes.
const char* const OTHER_CONTENT = "<v:busy xmlns:v=\"urn:vendor\">boom</v:busy>";

// A controller fault is recognised by its faultInfo element, even behind other content. Its code
// is then parsed leniently: " 31 " gives 31, and "E42" gives 0 without changing the case. Plain
// text in the detail counts as content just as an element does. The answers sent with status 200
// are no faults at all, but fail while being decoded. A wrong answer element ends as a fault
// without detail, while a truncated answer, an empty one or an unknown role word such as LEADER
// leaves no fault information.
INSTANTIATE_TEST_SUITE_P(
    Answers, FaultFromAnswer,
    ::testing::Values(
        FaultCase{{"ControllerFault150"},
                  soap12Fault("<SOAP-ENV:Detail>" + faultInfo("150", "Password changed") + "</SOAP-ENV:Detail>"),
                  500,
                  cvFaultCase::ControllerFault,
                  150,
                  "Password changed",
                  ""},
        FaultCase{{"ControllerFaultAfterOtherContent"},
                  soap12Fault(std::string("<SOAP-ENV:Detail>") + OTHER_CONTENT + faultInfo(" 31 ", "Busy") +
                              "</SOAP-ENV:Detail>"),
                  500,
                  cvFaultCase::ControllerFault,
                  31,
                  "Busy",
                  ""},
        FaultCase{{"CodeNotANumber"},
                  soap12Fault("<SOAP-ENV:Detail>" + faultInfo("E42", "Odd") + "</SOAP-ENV:Detail>"),
                  500,
                  cvFaultCase::ControllerFault,
                  0,
                  "Odd",
                  ""},
        FaultCase{{"NoDetail"}, soap12Fault(""), 500, cvFaultCase::NoDetail, 0, "", ""},
        FaultCase{{"EmptyDetail"},
                  soap12Fault("<SOAP-ENV:Detail></SOAP-ENV:Detail>"),
                  500,
                  cvFaultCase::EmptyDetail,
                  0,
                  "",
                  ""},
        FaultCase{{"OtherContent"},
                  soap12Fault(std::string("<SOAP-ENV:Detail>") + OTHER_CONTENT + "</SOAP-ENV:Detail>"),
                  500,
                  cvFaultCase::UnknownDetail,
                  0,
                  "",
                  OTHER_CONTENT},
        FaultCase{{"TextOnly"},
                  soap12Fault("<SOAP-ENV:Detail>out of memory</SOAP-ENV:Detail>"),
                  500,
                  cvFaultCase::UnknownDetail,
                  0,
                  "",
                  "out of memory"},
        // A SOAP 1.1 detail is read but not examined.
        FaultCase{{"Soap11Fault"},
                  soap11Envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>failed"
                                 "</faultstring><detail>" +
                                 faultInfo("150", "Password changed") + "</detail></SOAP-ENV:Fault>"),
                  500,
                  cvFaultCase::NoDetail,
                  0,
                  "",
                  ""},
        // The runtime makes up a fault without detail for a wrong answer element.
        FaultCase{{"WrongAnswerElement"},
                  soap12Envelope("<qzcv:getCvStatusResult><qzcv:cvStatus/></qzcv:getCvStatusResult>"),
                  200,
                  cvFaultCase::NoDetail,
                  0,
                  "",
                  ""},
        FaultCase{{"AnswerInAnotherNamespace"},
                  soap12Envelope("<s:getCvStatusResponse xmlns:s=\"urn:other\"><s:cvStatus/></s:getCvStatusResponse>"),
                  200,
                  cvFaultCase::NoDetail,
                  0,
                  "",
                  ""},
        FaultCase{{"TruncatedAnswer"},
                  STATUS_ANSWER.substr(0, STATUS_ANSWER.size() / 2),
                  200,
                  cvFaultCase::NoFaultInformation,
                  0,
                  "",
                  ""},
        FaultCase{{"EmptyAnswer"}, "", 200, cvFaultCase::NoFaultInformation, 0, "", ""},
        FaultCase{{"UnknownEnumerationWord"},
                  soap12Envelope("<qzcv:getCvStatusResponse><qzcv:cvStatus><qzcv:cvRole>LEADER</qzcv:cvRole>"
                                 "</qzcv:cvStatus></qzcv:getCvStatusResponse>"),
                  200,
                  cvFaultCase::NoFaultInformation,
                  0,
                  "",
                  ""}),
    CaseLabel());

// Connecting to an address where nothing listens: the runtime records its own
// text as detail content, and the SOAP 1.2 detail holds it only because the
// context was switched to SOAP 1.2 when it was made.
TEST(FaultFromTransport, RefusedConnectionIsUnknownDetailWithTheRuntimeText)
{
    // No canned controller is used here, because the failure has to come from a real connection
    // attempt. The context therefore belongs to this test, which frees it at the end, after the
    // classifier has read it.
    struct soap* soap = cvNewClientContext(5);
    qzcv__getCvStatusResponse answer;
    // The address is on the loopback network, so the attempt does not leave the machine. The test
    // relies on nothing listening on that port.
    EXPECT_NE(soap_call_qzcv__getCvStatus(soap, "http://127.0.0.21:9/qzcv", "", 1, answer), SOAP_OK);
    const cvFault fault = cvClassifyFault(soap);
    EXPECT_EQ(fault.kind, cvFaultCase::UnknownDetail);
    // Looking for one word keeps the test independent of the rest of the runtime's message; the
    // full text is printed if the word is missing.
    EXPECT_NE(fault.detailContent.find("connect"), std::string::npos) << fault.detailContent;
    cvFreeContext(soap);
}

} // namespace
