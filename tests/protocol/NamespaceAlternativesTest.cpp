// Answers may use the accepted alternatives of the namespace table: the
// SOAP 1.1 envelope, the XML Schema namespaces of another year and the
// WS-Security 1.1 secext namespace.
#include <gtest/gtest.h>

#include "protocol/CannedController.h"
#include "protocol/LabelledCase.h"
#include "protocol/Convert.h"
#include "soapH.h"

namespace {

// The three strings are pasted unchanged into the xmlns declarations of the answer, so a value has
// to be written exactly as it should appear there.
struct NamespaceCase : LabelledCase {
    const char* envelopeNamespace;
    const char* schemaYear;
    const char* securityNamespace;
};

// Builds a complete answer whose prefixes (env, i, s, sec, q) differ from the ones the client
// writes, so it decodes only if names are matched by namespace URI. The q namespace is the same in
// every case.
std::string answer(const NamespaceCase& c)
{
    const std::string year = c.schemaYear;
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<env:Envelope xmlns:env=\"") + c.envelopeNamespace +
           "\" xmlns:i=\"http://www.w3.org/" + year + "/XMLSchema-instance\" xmlns:s=\"http://www.w3.org/" + year +
           "/XMLSchema\" xmlns:sec=\"" + c.securityNamespace +
           "\" xmlns:q=\"qzcv.xsd\">"
           "<env:Header><sec:Security env:mustUnderstand=\"true\"><q:QzCvSessionKeyToken>"
           "<q:cvSessionKey>k</q:cvSessionKey></q:QzCvSessionKeyToken></sec:Security></env:Header>"
           "<env:Body><q:getCvIdResponse><q:cvId i:type=\"s:byte\">2</q:cvId></q:getCvIdResponse></env:Body>"
           "</env:Envelope>\n";
}

class NamespaceAlternatives : public ::testing::TestWithParam<NamespaceCase> {};

// The value carries i:type="s:byte", so both schema namespaces take part in decoding it, while the
// envelope and the mustUnderstand security header have to be recognised before the call can return
// SOAP_OK.
TEST_P(NamespaceAlternatives, AnswerDecodes)
{
    CannedController controller(answer(GetParam()));
    qzcv__getCvIdResponse bay;
    ASSERT_EQ(soap_call_qzcv__getCvId(controller.soap(), CANNED_ENDPOINT, "", bay), SOAP_OK);
    EXPECT_EQ(cvWidenByte(bay.cvId), 2);
}

const char* const SOAP12 = "http://www.w3.org/2003/05/soap-envelope";
const char* const SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const SECEXT10 = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
const char* const SECEXT11 = "http://docs.oasis-open.org/wss/oasis-wss-wssecurity-secext-1.1.xsd";

// Each row after "Written" changes one namespace of that row, so a failing instance points at the
// alternative that is not accepted. Labels become test names and must stay unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Answers, NamespaceAlternatives,
                         ::testing::Values(NamespaceCase{{"Written"}, SOAP12, "2001", SECEXT10},
                                           NamespaceCase{{"Soap11Envelope"}, SOAP11, "2001", SECEXT10},
                                           NamespaceCase{{"Schema1999"}, SOAP12, "1999", SECEXT10},
                                           NamespaceCase{{"Schema2000"}, SOAP12, "2000/10", SECEXT10},
                                           NamespaceCase{{"Secext11"}, SOAP12, "2001", SECEXT11}),
                         CaseLabel());

} // namespace
