/*
 * Checks which server certificates the client accepts by making real getRackName calls to a TLS
 * peer on a loopback address. For each row of the case table, call() builds the server identity,
 * turns the trust and pin settings into client options, runs one request and returns what happened
 * as a TlsOutcome, which the parameterized test compares with the row. Two further fixture tests
 * cover what a single call cannot show: repeated connections of one client context, and several
 * contexts with the same options. The last two tests expect the TLS setup itself to fail, so they
 * start no peer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "protocol/CannedController.h"
#include "protocol/LabelledCase.h"
#include "protocol/TestCertificates.h"
#include "protocol/ClientContext.h"
#include "protocol/Fault.h"
#include "protocol/PublicKeyPin.h"
#include "protocol/Tls.h"
#include "soapH.h"
#include "support/ExpectedTexts.h"
#include "support/TlsTestPeer.h"

namespace {

// How the client is told to trust the server. SystemStore sets neither a CA file nor the insecure
// flag, TestCa passes the fixture's CA, and ServerCertificate passes the server's own certificate
// as the CA file.
enum class Trust { SystemStore, TestCa, ServerCertificate, Insecure };
// Pins given to the client: none, the server's key's, another key's, or
// another key's followed by the server's.
enum class Pin { None, Server, Other, OtherThenServer };

// In the place of a reason: the failure names the pin of the server's key.
const char* const SERVER_PIN = "<server pin>";

// One row of the table. The label is the base class, which is why a row starts with an inner
// brace, as in {{"CaTrusted"}, ...}. The two trailing members have defaults, so a row without a
// pin or a separate name can stop at the reason.
struct TlsCase : LabelledCase {
    const char* address;            // where the server listens and the client connects
    std::vector<std::string> names; // subjectAltName of the server certificate
    bool signedByCa;                // else self-signed
    long validToSeconds;            // negative: expired
    Trust trust;
    const char* reason;         // expected verification failure, "" when the call succeeds
    const char* name = nullptr; // the name the client expects; null: the address
    Pin pin = Pin::None;
};

// A controller at `address`, on an ephemeral port, that presents `identity` and answers with rack "R1".
TlsTestPeer::Settings presenting(const std::string& address, const TestIdentity& identity)
{
    // The settings take plain pointers from the identity, which keeps ownership and has to outlive
    // them.
    TlsTestPeer::Settings settings;
    settings.address = address;
    settings.port = 0;
    settings.certificate = identity.certificate.get();
    settings.key = identity.key.get();
    settings.answerBody = RACK_ANSWER;
    return settings;
}

// Everything a test needs from a call, copied out so that it stays valid after the soap context
// and the server identity are gone.
struct TlsOutcome {
    int rc = SOAP_OK;
    std::string rackName;
    std::string reason;
    cvFault fault;
    std::string serverPin;
};

// Gives each test a temporary directory for PEM files and a fresh CA. TEST_F tests use the same
// fixture without reading a parameter.
class TlsVerification : public ::testing::TestWithParam<TlsCase> {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/cvtls-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        ca_ = makeIdentity({"Corvanel Test CA", {}, true, -3600, 86400}, nullptr);
    }
    void TearDown() override { std::system(("rm -rf " + directory_).c_str()); }

    // Runs one request as the row describes. The server identity is declared before the listener,
    // so it is destroyed after the listener that uses its certificate and key.
    TlsOutcome call(const TlsCase& c)
    {
        // Keeps the start of validity before its end, also for an expired certificate. With
        // validToSeconds 86400 the start is -3600; with -86400 it is -93600, two hours before the
        // end.
        const long validFrom = std::min(-3600L, c.validToSeconds - 7200);
        TestIdentity server =
            makeIdentity({"controller", c.names, false, validFrom, c.validToSeconds}, c.signedByCa ? &ca_ : nullptr);
        cvTlsOptions options;
        if (c.trust == Trust::TestCa)
            options.caFile = writeCertificatePem(ca_, directory_ + "/ca.pem");
        // The issuer is left out of the file here, so a certificate signed by the test CA has to
        // be accepted on its own account.
        if (c.trust == Trust::ServerCertificate)
            options.caFile = writeCertificatePem(server, directory_ + "/server.pem");
        options.insecure = c.trust == Trust::Insecure;
        options.pinnedPublicKeys = pinsFor(c.pin, server);

        TlsTestPeer listener(presenting(c.address, server));
        TlsOutcome outcome;
        struct soap* soap = cvNewClientContext(10);
        outcome.rc = cvSetupClientTls(soap, options, c.name != nullptr ? c.name : c.address);
        // After a failed setup no request is sent, and the outcome carries the setup's own error
        // code.
        if (outcome.rc == SOAP_OK) {
            qzcv__getRackNameResponse answer;
            outcome.rc = soap_call_qzcv__getRackName(soap, listener.endpoint().c_str(), "", answer);
            outcome.rackName = answer.rackName;
        }
        // Reason and fault are read from the context, so both must be fetched before it is freed.
        outcome.reason = cvTlsVerificationFailure(soap);
        outcome.fault = cvClassifyFault(soap);
        outcome.serverPin = cvPublicKeyPin(server.certificate.get());
        cvFreeContext(soap);
        return outcome;
    }

    // Builds the pin list in the form the client options take, with a semicolon between pins. The
    // CA's key serves as the other key, which spares the tests a third identity.
    std::string pinsFor(Pin pin, const TestIdentity& server) const
    {
        const std::string own = cvPublicKeyPin(server.certificate.get());
        const std::string other = cvPublicKeyPin(ca_.certificate.get());
        switch (pin) {
        case Pin::None:
            return "";
        case Pin::Server:
            return own;
        case Pin::Other:
            return other;
        case Pin::OtherThenServer:
            return other + ";" + own;
        }
        // Reached only by a value outside the enumeration, since each named case returns above.
        return "";
    }

    std::string directory_;
    TestIdentity ca_;
};

TEST_P(TlsVerification, AcceptsOnlyACertificateThatIsTrustedAndNamesTheAddress)
{
    const TlsCase& c = GetParam();
    const TlsOutcome outcome = call(c);
    // An empty reason marks a row whose call must succeed. The rack name then proves that the
    // answer came through, not just the handshake.
    if (*c.reason == '\0') {
        EXPECT_EQ(outcome.rc, SOAP_OK);
        EXPECT_EQ(outcome.rackName, "R1");
        EXPECT_EQ(outcome.reason, "");
    } else {
        EXPECT_NE(outcome.rc, SOAP_OK);
        EXPECT_EQ(outcome.rackName, "");
        // SERVER_PIN is recognised by comparing pointers, not text. It stands for a value that is
        // unknown until the server's key has been made, so the expected text comes from the
        // outcome instead.
        EXPECT_EQ(outcome.reason, c.reason == SERVER_PIN ? outcome.serverPin : c.reason);
        // Without the reason, the command layer would see a failed connection.
        EXPECT_EQ(outcome.fault.kind, cvFaultCase::UnknownDetail);
    }
}

// In seconds, the unit of the validity offsets given to makeIdentity.
const long DAY = 86400;

// Most rejected rows break one condition and keep the others good, so the reason shows which check
// failed. NameOnlyForIp has the right digits but as a DNS entry, which must not count for an IP
// address; IpOnlyForHostName is the reverse. PartialWildcard offers cv*.example.test for
// cv3.example.test and must be refused. InsecureAcceptsAnything is self-signed, expired and issued
// for another address at once, and still passes.
INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsVerification,
    ::testing::Values(
        TlsCase{{"CaTrusted"}, "127.0.0.11", {"IP:127.0.0.11"}, true, DAY, Trust::TestCa, ""},
        TlsCase{{"CaTrustedIpv6"}, "::1", {"IP:::1"}, true, DAY, Trust::TestCa, ""},
        TlsCase{{"OwnCertificateTrusted"}, "127.0.0.12", {"IP:127.0.0.12"}, true, DAY, Trust::ServerCertificate, ""},
        TlsCase{{"SelfSignedTrusted"}, "127.0.0.13", {"IP:127.0.0.13"}, false, DAY, Trust::ServerCertificate, ""},
        TlsCase{{"InsecureAcceptsAnything"}, "127.0.0.14", {"IP:10.9.9.9"}, false, -DAY, Trust::Insecure, ""},
        TlsCase{{"UnknownCa"},
                "127.0.0.15",
                {"IP:127.0.0.15"},
                true,
                DAY,
                Trust::SystemStore,
                expected::UNTRUSTED_ISSUER.c_str()},
        TlsCase{{"OtherAddress"},
                "127.0.0.16",
                {"IP:127.0.0.99", "DNS:localhost"},
                true,
                DAY,
                Trust::TestCa,
                "IP address mismatch"},
        TlsCase{{"NameOnlyForIp"}, "127.0.0.17", {"DNS:127.0.0.17"}, true, DAY, Trust::TestCa, "IP address mismatch"},
        TlsCase{{"Expired"}, "127.0.0.18", {"IP:127.0.0.18"}, true, -DAY, Trust::TestCa, "certificate has expired"},
        TlsCase{{"SelfSignedNotTrusted"},
                "127.0.0.19",
                {"IP:127.0.0.19"},
                false,
                DAY,
                Trust::TestCa,
                "self-signed certificate"},
        // A zone names the client's interface: the certificate names the address alone.
        TlsCase{{"Ipv6WithZone"}, "::1", {"IP:::1"}, true, DAY, Trust::TestCa, "", "::1%lo"},
        // A controller reached by host name: the certificate must carry that DNS name.
        TlsCase{{"HostName"}, "127.0.0.25", {"DNS:cv1.example.test"}, true, DAY, Trust::TestCa, "", "cv1.example.test"},
        TlsCase{{"OtherHostName"},
                "127.0.0.26",
                {"DNS:cv1.example.test"},
                true,
                DAY,
                Trust::TestCa,
                "hostname mismatch",
                "cv2.example.test"},
        TlsCase{{"PartialWildcard"},
                "127.0.0.27",
                {"DNS:cv*.example.test"},
                true,
                DAY,
                Trust::TestCa,
                "hostname mismatch",
                "cv3.example.test"},
        TlsCase{{"IpOnlyForHostName"},
                "127.0.0.28",
                {"IP:127.0.0.28"},
                true,
                DAY,
                Trust::TestCa,
                "hostname mismatch",
                "cv4.example.test"},
        // Pinning: with a CA both the chain and the pin must hold; with
        // "insecure" the pin alone decides.
        TlsCase{{"PinnedAndCaTrusted"},
                "127.0.0.40",
                {"IP:127.0.0.40"},
                true,
                DAY,
                Trust::TestCa,
                "",
                nullptr,
                Pin::Server},
        TlsCase{{"OneOfSeveralPins"},
                "127.0.0.41",
                {"IP:127.0.0.41"},
                true,
                DAY,
                Trust::TestCa,
                "",
                nullptr,
                Pin::OtherThenServer},
        TlsCase{{"OtherPinWithCa"},
                "127.0.0.42",
                {"IP:127.0.0.42"},
                true,
                DAY,
                Trust::TestCa,
                SERVER_PIN,
                nullptr,
                Pin::Other},
        TlsCase{{"PinDoesNotExcuseTheChain"},
                "127.0.0.43",
                {"IP:127.0.0.43"},
                false,
                DAY,
                Trust::TestCa,
                "self-signed certificate",
                nullptr,
                Pin::Server},
        TlsCase{{"PinDoesNotExcuseTheName"},
                "127.0.0.44",
                {"IP:127.0.0.99"},
                true,
                DAY,
                Trust::TestCa,
                "IP address mismatch",
                nullptr,
                Pin::Server},
        TlsCase{{"PinnedSelfSignedInsecure"},
                "127.0.0.45",
                {"IP:10.9.9.9"},
                false,
                -DAY,
                Trust::Insecure,
                "",
                nullptr,
                Pin::Server},
        TlsCase{{"OtherPinInsecure"},
                "127.0.0.46",
                {"IP:127.0.0.46"},
                false,
                DAY,
                Trust::Insecure,
                SERVER_PIN,
                nullptr,
                Pin::Other}),
    CaseLabel());

// One client context makes many connections in a run: a controller that
// presents another key on a later connection must be refused.
TEST_F(TlsVerification, PinIsCheckedOnEveryConnection)
{
    // Both modes are run because the pin has to be checked with and without verification of the
    // chain.
    for (const bool insecure : {false, true}) {
        SCOPED_TRACE(insecure ? "insecure" : "CA");
        // The two identities share name, issuer and validity, so the key is the one thing that can
        // make the client refuse the second.
        const TestIdentity first = makeIdentity({"controller", {"IP:127.0.0.47"}, false, -3600, DAY}, &ca_);
        const TestIdentity second = makeIdentity({"controller", {"IP:127.0.0.47"}, false, -3600, DAY}, &ca_);
        cvTlsOptions options;
        options.caFile = writeCertificatePem(ca_, directory_ + "/ca.pem");
        options.insecure = insecure;
        options.pinnedPublicKeys = cvPublicKeyPin(first.certificate.get());
        // Created once per mode and kept across the three connections below. A new context for
        // each of them would not show whether a later connection is checked again.
        struct soap* soap = cvNewClientContext(10);
        ASSERT_EQ(cvSetupClientTls(soap, options, "127.0.0.47"), SOAP_OK);
        qzcv__getRackNameResponse answer;
        {
            // The inner block ends this peer before the next one starts, and each peer gets its
            // own port. The client therefore has to connect anew each time.
            TlsTestPeer pinned(presenting("127.0.0.47", first));
            EXPECT_EQ(soap_call_qzcv__getRackName(soap, pinned.endpoint().c_str(), "", answer), SOAP_OK);
            EXPECT_EQ(answer.rackName, "R1");
        }
        {
            TlsTestPeer pinned(presenting("127.0.0.47", first));
            EXPECT_EQ(soap_call_qzcv__getRackName(soap, pinned.endpoint().c_str(), "", answer), SOAP_OK);
        }
        TlsTestPeer other(presenting("127.0.0.47", second));
        EXPECT_NE(soap_call_qzcv__getRackName(soap, other.endpoint().c_str(), "", answer), SOAP_OK);
        // The refusal has to come before the handshake completes on the server's side, so that no
        // request reaches a server with the wrong key.
        EXPECT_EQ(other.handshakes(), 0);
        // The reason names the key that was presented, not the one that was pinned.
        EXPECT_EQ(cvTlsVerificationFailure(soap), cvPublicKeyPin(second.certificate.get()));
        cvFreeContext(soap);
    }
}

// The requests of a run share one TLS context per address and options: each
// keeps its own verification result, and a CA file whose content changed
// between requests is read again.
TEST_F(TlsVerification, RequestsSharingAContextKeepTheirOwnResults)
{
    // Both certificates are valid for the address and come from the CA in the options. The pin
    // alone separates the refused request from the accepted one.
    const TestIdentity pinnedKey = makeIdentity({"controller", {"IP:127.0.0.71"}, false, -3600, DAY}, &ca_);
    const TestIdentity otherKey = makeIdentity({"controller", {"IP:127.0.0.71"}, false, -3600, DAY}, &ca_);
    cvTlsOptions options;
    options.caFile = writeCertificatePem(ca_, directory_ + "/ca.pem");
    options.pinnedPublicKeys = cvPublicKeyPin(pinnedKey.certificate.get());
    struct soap* refused = cvNewClientContext(10);
    struct soap* accepted = cvNewClientContext(10);
    ASSERT_EQ(cvSetupClientTls(refused, options, "127.0.0.71"), SOAP_OK);
    ASSERT_EQ(cvSetupClientTls(accepted, options, "127.0.0.71"), SOAP_OK);
    // Equal options and address must give the same TLS context. Without this the checks further
    // down would not be testing a shared one.
    EXPECT_EQ(refused->ctx, accepted->ctx);
    qzcv__getRackNameResponse answer;
    {
        TlsTestPeer other(presenting("127.0.0.71", otherKey));
        EXPECT_NE(soap_call_qzcv__getRackName(refused, other.endpoint().c_str(), "", answer), SOAP_OK);
    }
    {
        TlsTestPeer pinned(presenting("127.0.0.71", pinnedKey));
        EXPECT_EQ(soap_call_qzcv__getRackName(accepted, pinned.endpoint().c_str(), "", answer), SOAP_OK);
    }
    // Read after both calls on purpose: the later success must not have wiped the refusal, nor the
    // refusal have leaked into the accepted request.
    EXPECT_EQ(cvTlsVerificationFailure(refused), cvPublicKeyPin(otherKey.certificate.get()));
    EXPECT_EQ(cvTlsVerificationFailure(accepted), "");

    const TestIdentity otherCa = makeIdentity({"Other CA", {}, true, -3600, DAY}, nullptr);
    // Overwrites the file under the same path, so the options stay equal field by field and
    // nothing but the content tells the client to build a new context.
    writeCertificatePem(otherCa, options.caFile);
    struct soap* later = cvNewClientContext(10);
    ASSERT_EQ(cvSetupClientTls(later, options, "127.0.0.71"), SOAP_OK);
    EXPECT_NE(later->ctx, accepted->ctx);
    {
        TlsTestPeer pinned(presenting("127.0.0.71", pinnedKey));
        // The server still presents the pinned key, so the refusal can come only from the chain,
        // whose CA is no longer in the file.
        EXPECT_NE(soap_call_qzcv__getRackName(later, pinned.endpoint().c_str(), "", answer), SOAP_OK);
    }
    EXPECT_EQ(cvTlsVerificationFailure(later), expected::UNTRUSTED_ISSUER);
    // Freed at the very end, because the checks above read the results and TLS contexts of all
    // three.
    for (struct soap* soap : {refused, accepted, later})
        cvFreeContext(soap);
}

// Insecure mode switches off the other checks, so the malformed pin is what makes the setup fail.
// A bad pin must stop the setup rather than be dropped, which would leave the connection
// unchecked.
TEST(TlsSetup, MalformedPinFailsBeforeAnyRequest)
{
    cvTlsOptions options;
    options.insecure = true;
    options.pinnedPublicKeys = "sha256//short";
    struct soap* soap = cvNewClientContext(10);
    EXPECT_NE(cvSetupClientTls(soap, options, "127.0.0.20"), SOAP_OK);
    EXPECT_EQ(cvClassifyFault(soap).kind, cvFaultCase::UnknownDetail);
    cvFreeContext(soap);
}

TEST(TlsSetup, UnreadableCaFileFailsBeforeAnyRequest)
{
    cvTlsOptions options;
    options.caFile = "/nonexistent/ca.pem";
    struct soap* soap = cvNewClientContext(10);
    EXPECT_NE(cvSetupClientTls(soap, options, "127.0.0.20"), SOAP_OK);
    const cvFault fault = cvClassifyFault(soap);
    EXPECT_EQ(fault.kind, cvFaultCase::UnknownDetail);
    // The fault must carry some text for the user, while the verification reason stays empty: no
    // certificate has been looked at yet.
    EXPECT_FALSE(fault.detailContent.empty());
    EXPECT_EQ(cvTlsVerificationFailure(soap), "");
    cvFreeContext(soap);
}

} // namespace
