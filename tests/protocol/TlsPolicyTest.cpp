// The client speaks TLS 1.2 or later, and TLS 1.2 only with ephemeral ECDH key
// exchange and AEAD ciphers: a controller that offers nothing else is refused
// during the handshake, as a connection that cannot be made.
#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include "protocol/CannedController.h"
#include "protocol/ClientContext.h"
#include "protocol/Fault.h"
#include "protocol/Tls.h"
#include "soapH.h"
#include "support/EmulatorProcess.h"
#include "support/TlsTestPeer.h"

namespace {

struct PolicyCase {
    const char* label;
    int minVersion;
    int maxVersion;
    const char* ciphers; // empty: OpenSSL's
    int securityLevel;   // -1: OpenSSL's
    bool accepted;
};

std::string caseLabel(const ::testing::TestParamInfo<PolicyCase>& info)
{
    return info.param.label;
}

void PrintTo(const PolicyCase& c, std::ostream* out)
{
    *out << c.label;
}

// Whether a client that allows everything completes a handshake with the
// peer: a refused peer must be refused by the policy, not for lack of a
// cipher or protocol of its own.
bool permissiveHandshake(int port)
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_security_level(context, 0);
    SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
    SSL_CTX_set_cipher_list(context, "ALL:@SECLEVEL=0");
    bool done = false;
    BIO* connection = BIO_new_ssl_connect(context);
    SSL* ssl = nullptr;
    BIO_get_ssl(connection, &ssl);
    const std::string target = "127.0.0.170:" + std::to_string(port);
    BIO_set_conn_hostname(connection, target.c_str());
    done = BIO_do_handshake(connection) == 1;
    BIO_free_all(connection);
    SSL_CTX_free(context);
    return done;
}

class TlsPolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(TlsPolicy, OnlyForwardSecretAeadCiphersOnTls12OrLater)
{
    const PolicyCase& c = GetParam();
    TlsTestPeer::Settings settings;
    settings.address = "127.0.0.170";
    settings.port = 0;
    settings.minVersion = c.minVersion;
    settings.maxVersion = c.maxVersion;
    settings.ciphers = c.ciphers;
    settings.securityLevel = c.securityLevel;
    settings.answerBody =
        soap12Envelope("<qzcv:getRackNameResponse><qzcv:rackName>R1</qzcv:rackName></qzcv:getRackNameResponse>");
    TlsTestPeer peer(settings);
    ASSERT_TRUE(permissiveHandshake(peer.port()));

    struct soap* soap = cvNewClientContext(10);
    cvTlsOptions options;
    options.caFile = EmulatorProcess::caFile();
    ASSERT_EQ(cvSetupClientTls(soap, options, "127.0.0.170"), SOAP_OK);
    qzcv__getRackNameResponse answer;
    const int rc = soap_call_qzcv__getRackName(soap, peer.endpoint().c_str(), "", answer);
    const cvFault fault = cvClassifyFault(soap);
    if (c.accepted) {
        EXPECT_EQ(rc, SOAP_OK);
        EXPECT_EQ(answer.rackName, "R1");
    } else {
        EXPECT_NE(rc, SOAP_OK);
        EXPECT_EQ(peer.handshakes(), 1);
        // As a failed connection: the command layer reports 1013.
        EXPECT_EQ(fault.kind, cvFaultCase::UnknownDetail);
        EXPECT_EQ(cvTlsVerificationFailure(soap), "");
    }
    cvFreeContext(soap);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, TlsPolicy,
    ::testing::Values(
        PolicyCase{"Tls13", TLS1_3_VERSION, TLS1_3_VERSION, "", -1, true},
        PolicyCase{"EcdheRsaAes256Gcm", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-RSA-AES256-GCM-SHA384", -1, true},
        PolicyCase{"EcdheRsaAes128Gcm", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256", -1, true},
        PolicyCase{"EcdheRsaChacha20", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-RSA-CHACHA20-POLY1305", -1, true},
        // RSA key exchange: no forward secrecy.
        PolicyCase{"RsaKeyExchangeAes256Gcm", TLS1_2_VERSION, TLS1_2_VERSION, "AES256-GCM-SHA384", -1, false},
        PolicyCase{"RsaKeyExchangeAes128Gcm", TLS1_2_VERSION, TLS1_2_VERSION, "AES128-GCM-SHA256", -1, false},
        // Forward secret, but CBC with a separate MAC.
        PolicyCase{"EcdheRsaAes128Cbc", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-RSA-AES128-SHA256", -1, false},
        PolicyCase{"EcdheRsaAes256CbcSha1", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-RSA-AES256-SHA", -1, false},
        // Finite-field Diffie-Hellman.
        PolicyCase{"DheRsaAes256Gcm", TLS1_2_VERSION, TLS1_2_VERSION, "DHE-RSA-AES256-GCM-SHA384", -1, false},
        PolicyCase{"Tls11Only", TLS1_1_VERSION, TLS1_1_VERSION, "ALL:@SECLEVEL=0", 0, false},
        PolicyCase{"Tls10Only", TLS1_VERSION, TLS1_VERSION, "ALL:@SECLEVEL=0", 0, false}),
    caseLabel);

} // namespace
