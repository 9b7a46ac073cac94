/*
 * Checks the security header that cvSetSessionHeader puts on a request, by calling against canned
 * answers and searching the XML that was sent. Three cases are told apart: no key gives no header,
 * a login gives an empty security element, and other requests carry the key in a token. The last
 * test follows a key from a login answer into the next request. The header has to be set before
 * each call.
 */
#include <gtest/gtest.h>

#include <regex>

#include "protocol/CannedController.h"
#include "protocol/Convert.h"
#include "protocol/SessionHeader.h"
#include "soapH.h"

namespace {

// The checks look at the request, while the canned answer merely lets the call finish. A failed
// call is reported with EXPECT because ASSERT cannot be used in a function that returns a value.
std::string sendRackNameRequest(const std::string& key, bool login)
{
    CannedController controller(RACK_ANSWER);
    cvSetSessionHeader(controller.soap(), key, login);
    qzcv__getRackNameResponse answer;
    EXPECT_EQ(soap_call_qzcv__getRackName(controller.soap(), CANNED_ENDPOINT, "", answer), SOAP_OK);
    return controller.requestXml();
}

// Returns the first stretch including both markers, or an empty string if either is missing. For
// "a<b>c</b>" with "<b>" and "</b>", start is 1 and end is 5, so 5 + 4 - 1 = 8 characters are
// taken: "<b>c</b>".
std::string between(const std::string& text, const std::string& from, const std::string& to)
{
    const size_t start = text.find(from);
    const size_t end = text.find(to, start);
    if (start == std::string::npos || end == std::string::npos)
        return std::string();
    return text.substr(start, end + to.size() - start);
}

TEST(SessionHeader, WithoutKeyNoHeaderIsSent)
{
    const std::string xml = sendRackNameRequest("", false);
    // Proves that a request was captured; on an empty text the two searches below would succeed
    // without meaning anything.
    EXPECT_NE(xml.find("<SOAP-ENV:Body>"), std::string::npos);
    EXPECT_EQ(xml.find("Header"), std::string::npos);
    EXPECT_EQ(xml.find("wsse:Security"), std::string::npos);
}

// A stale key is passed on purpose: the login flag must win over it, so neither the token nor the
// old key may appear.
TEST(SessionHeader, LoginCarriesAnEmptySecurityElement)
{
    const std::string xml = sendRackNameRequest("OLD-KEY", true);
    const std::string header = between(xml, "<SOAP-ENV:Header>", "</SOAP-ENV:Header>");
    ASSERT_FALSE(header.empty()) << xml;
    // Accepts both spellings of an empty element, self-closed or an open and close tag with white
    // space between.
    const std::regex emptySecurity("<wsse:Security SOAP-ENV:mustUnderstand=\"true\"(/>|>\\s*</wsse:Security>)");
    EXPECT_TRUE(std::regex_search(header, emptySecurity)) << header;
    EXPECT_EQ(header.find("QzCvSessionKeyToken"), std::string::npos);
    EXPECT_EQ(header.find("OLD-KEY"), std::string::npos);
}

// The key holds <, & and > to show that it is escaped. The expected text includes line breaks and
// tabs, so a change of the serializer's indentation fails this test too.
TEST(SessionHeader, OtherRequestsCarryTheTokenWithoutTypes)
{
    const std::string xml = sendRackNameRequest("K3y<&>", false);
    const std::string header = between(xml, "<SOAP-ENV:Header>", "</SOAP-ENV:Header>");
    ASSERT_FALSE(header.empty()) << xml;
    const std::string expected = "<wsse:Security SOAP-ENV:mustUnderstand=\"true\">\n"
                                 "\t\t\t<qzcv:QzCvSessionKeyToken wsu:Id=\"qzcv:QzCvSessionKeyToken\">\n"
                                 "\t\t\t\t<qzcv:cvSessionKey>K3y&lt;&amp;&gt;</qzcv:cvSessionKey>\n"
                                 "\t\t\t</qzcv:QzCvSessionKeyToken>\n"
                                 "\t\t</wsse:Security>";
    EXPECT_NE(header.find(expected), std::string::npos) << header;
    EXPECT_EQ(header.find("xsi:type"), std::string::npos);
}

// The runtime drops the header with each answer: the login's later requests
// carry the token only because it is set again before each of them.
TEST(SessionHeader, MustBeSetAgainAfterEachAnswer)
{
    // The new key arrives in the body of the login answer, not in a SOAP header.
    const std::string loginAnswer = soap12Envelope(
        "<qzcv:userLogInResponse><qzcv:QzCvSessionKeyToken wsu:Id=\"qzcv:QzCvSessionKeyToken\">"
        "<qzcv:cvSessionKey>NEW-KEY</qzcv:cvSessionKey></qzcv:QzCvSessionKeyToken></qzcv:userLogInResponse>");
    CannedController login(loginAnswer);
    cvSetSessionHeader(login.soap(), "OLD-KEY", true);
    qzcv__userLogInResponse answer;
    ASSERT_EQ(soap_call_qzcv__userLogIn(login.soap(), CANNED_ENDPOINT, "", "admin", "secret", answer), SOAP_OK);
    EXPECT_EQ(cvSessionKey(answer), "NEW-KEY");
    EXPECT_EQ(login.soap()->header, nullptr);

    CannedController next(RACK_ANSWER);
    cvSetSessionHeader(next.soap(), cvSessionKey(answer), false);
    qzcv__getRackNameResponse rack;
    ASSERT_EQ(soap_call_qzcv__getRackName(next.soap(), CANNED_ENDPOINT, "", rack), SOAP_OK);
    EXPECT_NE(next.requestXml().find("<qzcv:cvSessionKey>NEW-KEY</qzcv:cvSessionKey>"), std::string::npos);
}

} // namespace
