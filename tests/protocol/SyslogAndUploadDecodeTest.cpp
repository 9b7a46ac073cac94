// System log length rules, the upload answer and its CRC text.
#include <gtest/gtest.h>

#include <climits>

#include "protocol/CannedController.h"
#include "protocol/LabelledCase.h"
#include "protocol/Convert.h"
#include "soapH.h"

namespace {

// The children follow bayNumber directly, so a case decides which elements are present and in what
// order. The answer element is getSyslogResponse although the operation is getCvSyslog.
std::string syslogAnswer(const std::string& children)
{
    return soap12Envelope("<qzcv:getSyslogResponse><qzcv:syslog><qzcv:bayNumber>1</qzcv:bayNumber>" + children +
                          "</qzcv:syslog></qzcv:getSyslogResponse>");
}

// children is raw XML and must be well formed; kept is the text expected after the length rule is
// applied.
struct SyslogCase : LabelledCase {
    std::string children;
    std::string kept;
};

class SyslogText : public ::testing::TestWithParam<SyslogCase> {};

// The length is applied by cvSyslogText after decoding, so the call itself must succeed even for a
// negative or missing length.
TEST_P(SyslogText, KeepsSyslogStrlenBytesAtMost)
{
    CannedController controller(syslogAnswer(GetParam().children));
    qzcv__getSyslogResponse answer;
    ASSERT_EQ(soap_call_qzcv__getCvSyslog(controller.soap(), CANNED_ENDPOINT, "", 1, 0, answer), SOAP_OK);
    EXPECT_EQ(cvSyslogText(answer.syslog), GetParam().kept);
}

// The text is cut to the smaller of syslogStrlen and its real length: 5 keeps "boot " of "boot
// ok\nready", 500 keeps all of "boot ok". A negative or missing length keeps nothing. The largest
// int would expose arithmetic that overflows, and ContentsFirst shows that the length may arrive
// after the text.
INSTANTIATE_TEST_SUITE_P(
    Lengths, SyslogText,
    ::testing::Values(SyslogCase{{"Shorter"},
                                 "<qzcv:syslogStrlen>5</qzcv:syslogStrlen><qzcv:logContents>boot ok\nready"
                                 "</qzcv:logContents>",
                                 "boot "},
                      SyslogCase{{"Longer"},
                                 "<qzcv:syslogStrlen>500</qzcv:syslogStrlen><qzcv:logContents>boot ok"
                                 "</qzcv:logContents>",
                                 "boot ok"},
                      SyslogCase{{"LargestInt"},
                                 "<qzcv:syslogStrlen>2147483647</qzcv:syslogStrlen><qzcv:logContents>abc"
                                 "</qzcv:logContents>",
                                 "abc"},
                      SyslogCase{{"Negative"},
                                 "<qzcv:syslogStrlen>-20</qzcv:syslogStrlen><qzcv:logContents>abc"
                                 "</qzcv:logContents>",
                                 ""},
                      SyslogCase{{"MissingLength"}, "<qzcv:logContents>abc</qzcv:logContents>", ""},
                      SyslogCase{{"MissingText"}, "<qzcv:syslogStrlen>10</qzcv:syslogStrlen>", ""},
                      SyslogCase{{"ContentsFirst"},
                                 "<qzcv:logContents>abcdef</qzcv:logContents>"
                                 "<qzcv:syslogStrlen>2</qzcv:syslogStrlen>",
                                 "ab"}),
    CaseLabel());

// The structure is filled by hand because XML cannot carry a zero byte.
TEST(SyslogText, EndsAtAZeroByte)
{
    qzcv__syslog syslog;
    syslog.syslogStrlen = 9;
    // The explicit size keeps the five bytes after the zero; without it the string would end at
    // "abc" and the test would prove nothing. syslogStrlen is also 9, so the cut comes from the
    // zero byte alone.
    syslog.logContents = std::string("abc\0defgh", 9);
    EXPECT_EQ(cvSyslogText(&syslog), "abc");
    EXPECT_EQ(cvSyslogText(nullptr), "");
}

// A mismatched answer element must surface as an error, not as a successful call with an empty
// log.
TEST(SyslogDecode, AnswerNamedAfterTheOperationFails)
{
    CannedController controller(
        soap12Envelope("<qzcv:getCvSyslogResponse><qzcv:syslog><qzcv:syslogStrlen>3</qzcv:syslogStrlen>"
                       "<qzcv:logContents>abc</qzcv:logContents></qzcv:syslog></qzcv:getCvSyslogResponse>"));
    qzcv__getSyslogResponse answer;
    EXPECT_NE(soap_call_qzcv__getCvSyslog(controller.soap(), CANNED_ENDPOINT, "", 1, 0, answer), SOAP_OK);
}

// The answer element carries the name of the type, uploadFileResponseType. The CRC 3735928559 is
// above the largest signed 32-bit value, 2147483647, so it has to be handled as unsigned.
TEST(UploadDecode, TokenAndCrcFromTheUploadAnswerElement)
{
    CannedController controller(
        soap12Envelope("<qzcv:uploadFileResponseType><qzcv:fileType>FIRMWARE_IMAGE</qzcv:fileType>"
                       "<qzcv:returnCodeOk>true</qzcv:returnCodeOk><qzcv:cvFileToken>tok-9</qzcv:cvFileToken>"
                       "<qzcv:crc32>3735928559</qzcv:crc32><qzcv:scriptLog/></qzcv:uploadFileResponseType>"));
    xsd__base64Binary file;
    qzcv__uploadFileResponseType answer;
    ASSERT_EQ(soap_call_qzcv__uploadFile(controller.soap(), CANNED_ENDPOINT, "", qzcv__fileType__FIRMWARE_USCOREIMAGE,
                                         file, answer),
              SOAP_OK);
    EXPECT_EQ(answer.cvFileToken, "tok-9");
    EXPECT_EQ(cvCrc32FromText(answer.crc32), 0xDEADBEEFu);

    // The same token under the conventional element name must be refused.
    CannedController wrong(soap12Envelope("<qzcv:uploadFileResponse><qzcv:cvFileToken>tok-9</qzcv:cvFileToken>"
                                          "</qzcv:uploadFileResponse>"));
    // answer still holds the values of the first call, so the return code is what counts here.
    EXPECT_NE(soap_call_qzcv__uploadFile(wrong.soap(), CANNED_ENDPOINT, "", qzcv__fileType__FIRMWARE_USCOREIMAGE, file,
                                         answer),
              SOAP_OK);
}

struct CrcCase {
    const char* text;
    uint32_t value;
};

// 4294967295 is the largest accepted value and one more gives 0. "-1" must give 0 too, where
// strtoul would wrap it around. Since "0" and unreadable text both yield 0, a caller cannot tell
// them apart from the result.
TEST(Crc32Text, UnsignedDecimalWithSpacesElseZero)
{
    const CrcCase cases[] = {
        {"0", 0},
        {"4294967295", 0xFFFFFFFFu},
        {"000123", 123},
        {"  77\n", 77},
        {"+5", 5},
        {"4294967296", 0},
        {"-1", 0},
        {"12ab", 0},
        {"0x1F", 0},
        {"", 0},
        {"99999999999999999999999", 0},
    };
    // The quotes in the message make blanks and an empty text visible.
    for (const CrcCase& c : cases)
        EXPECT_EQ(cvCrc32FromText(c.text), c.value) << '"' << c.text << '"';
}

} // namespace
