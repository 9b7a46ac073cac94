// The transport's account of a failed connection, and the names a
// certificate is issued for.
#include <gtest/gtest.h>

#include "protocol/CannedController.h"
#include "protocol/ClientContext.h"
#include "protocol/ConnectionFailure.h"
#include "protocol/TestCertificates.h"
#include "soapH.h"

namespace {

// A loopback address keeps the attempt on this machine; the test relies on nothing listening on
// port 9 there.
TEST(ConnectFailure, RefusedConnectNamesTheHostAndPortTried)
{
    struct soap* soap = cvNewClientContext(5);
    qzcv__getCvStatusResponse answer;
    EXPECT_NE(soap_call_qzcv__getCvStatus(soap, "http://127.0.0.22:9/qzcv", "", 1, answer), SOAP_OK);
    const cvConnectionFailure failure = cvDescribeConnectFailure(soap);
    EXPECT_EQ(failure.stage, cvConnectionFailure::Stage::Connect);
    EXPECT_EQ(failure.host, "127.0.0.22");
    EXPECT_EQ(failure.port, 9);
    // The host is already numeric, so there is no separate resolved address to report.
    EXPECT_EQ(failure.address, "");
    EXPECT_EQ(failure.reason, "Connection refused");
    cvFreeContext(soap);
}

// Numeric addresses and names that do not resolve both give empty text; only a name that resolves
// gives an address.
TEST(ConnectFailure, AddressOfAHostNameOnly)
{
    EXPECT_EQ(cvAddressOf("127.0.0.22"), "");
    EXPECT_EQ(cvAddressOf("::1"), "");
    // The .invalid domain is reserved, so this name is not expected to resolve anywhere.
    EXPECT_EQ(cvAddressOf("no-such-host.invalid"), "");
    const std::string local = cvAddressOf("localhost");
    // Which loopback family comes first depends on the machine's resolver, so either is accepted.
    EXPECT_TRUE(local == "127.0.0.1" || local == "::1") << local;
}

TEST(ConnectFailure, AFaultThePeerSentIsNotTheTransports)
{
    // Classified like a failed connection (its detail is not the controller's
    // error record), but its words are the peer's.
    CannedController controller(
        soap12Envelope("<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Receiver</SOAP-ENV:Value>"
                       "</SOAP-ENV:Code><SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">Connection refused"
                       "</SOAP-ENV:Text></SOAP-ENV:Reason><SOAP-ENV:Detail><v:busy xmlns:v=\"urn:vendor\">boom"
                       "</v:busy></SOAP-ENV:Detail></SOAP-ENV:Fault>"),
        500);
    qzcv__getCvStatusResponse answer;
    EXPECT_NE(soap_call_qzcv__getCvStatus(controller.soap(), CANNED_ENDPOINT, "", 1, answer), SOAP_OK);
    const cvConnectionFailure failure = cvDescribeConnectFailure(controller.soap());
    // The fault's text equals a real refusal's wording, so a description taken from the fault
    // string alone would fail here.
    EXPECT_EQ(failure.stage, cvConnectionFailure::Stage::None);
    EXPECT_EQ(failure.reason, "");
}

// DNS and IP entries come back in certificate order without their type prefix, and the common name
// is then left out: the first case does not list "controller". The common name is used only when
// no such entry exists, so a certificate with just an email entry still gives "controller".
TEST(CertificateNames, AltNamesInTheirOrderElseTheCommonName)
{
    const struct {
        const char* label;
        const char* commonName;
        std::vector<std::string> altNames;
        std::vector<std::string> names;
    } cases[] = {
        {"DNS and IP entries",
         "controller",
         {"DNS:cv1.example", "IP:192.0.2.7", "IP:2001:db8::1", "DNS:cv1"},
         {"cv1.example", "192.0.2.7", "2001:db8::1", "cv1"}},
        {"common name without alt names", "cv2.example", {}, {"cv2.example"}},
        {"alt names other than DNS and IP", "controller", {"email:ops@example.com"}, {"controller"}},
        {"nothing", "", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TestIdentity identity = makeIdentity({c.commonName, c.altNames}, nullptr);
        EXPECT_EQ(cvCertificateNames(identity.certificate.get()), c.names);
    }
    // No certificate at all gives an empty list, the same result as a certificate that carries no
    // names.
    EXPECT_EQ(cvCertificateNames(nullptr), std::vector<std::string>{});
}

} // namespace
