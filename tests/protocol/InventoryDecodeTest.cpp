// Inventory answers decoded through the generated client calls and copied
// into the program's records, leniently as the controller's answers require.
#include <gtest/gtest.h>

#include "protocol/CannedController.h"
#include "protocol/LabelledCase.h"
#include "protocol/Convert.h"
#include "soapH.h"

namespace {

// The children go in as raw XML, so a case can reorder, repeat, omit or invent them.
std::string statusAnswer(const std::string& children)
{
    return soap12Envelope("<qzcv:getCvStatusResponse><qzcv:cvStatus>" + children +
                          "</qzcv:cvStatus></qzcv:getCvStatusResponse>");
}

// The thirteen checks stand in the order in which the record stores them. The first four use four
// different words, which become 2, 3, 0 and 1, and the last one differs from those before it, so a
// shifted or swapped check shows up in the comparison. Two of the words are spelled with a hyphen,
// as in DIAGNOSTIC-ERROR, and must be recognised that way.
const char* const DIAGNOSTICS = "<qzcv:diagnosticChecks>"
                                "<qzcv:internalDataError>NO_ERROR</qzcv:internalDataError>"
                                "<qzcv:managementProcessorError>DIAGNOSTIC-ERROR</qzcv:managementProcessorError>"
                                "<qzcv:thermalWarning>NOT_RELEVANT</qzcv:thermalWarning>"
                                "<qzcv:thermalDanger>DIAGNOSTIC_CHECK_NOT_PERFORMED</qzcv:thermalDanger>"
                                "<qzcv:ioConfigurationError>NO_ERROR</qzcv:ioConfigurationError>"
                                "<qzcv:devicePowerRequestError>NO_ERROR</qzcv:devicePowerRequestError>"
                                "<qzcv:insufficientCooling>NO_ERROR</qzcv:insufficientCooling>"
                                "<qzcv:deviceLocationError>NO_ERROR</qzcv:deviceLocationError>"
                                "<qzcv:deviceFailure>NO_ERROR</qzcv:deviceFailure>"
                                "<qzcv:deviceDegraded>NO_ERROR</qzcv:deviceDegraded>"
                                "<qzcv:acFailure>NO_ERROR</qzcv:acFailure>"
                                "<qzcv:i2cBuses>NO_ERROR</qzcv:i2cBuses>"
                                "<qzcv:redundancy>DIAGNOSTIC-ERROR</qzcv:redundancy>"
                                "</qzcv:diagnosticChecks>";

// The one record that every LenientStatus answer must produce. It also serves as a filled-in
// starting value where a test checks that old contents are cleared. If it changes, the answers in
// the table have to change with it.
ControllerStatusEntry expectedStatus()
{
    ControllerStatusEntry entry;
    entry.bayNumber = 2;
    entry.cvName = "CV-B";
    entry.cvRole = CV_ROLE_STANDBY;
    entry.operationalStatus = 7; // OP_STATUS_NON-RECOVERABLE_ERROR
    entry.uid = 4;               // UID_BLINK
    entry.restartCause = -3;
    entry.cvRedundancy = true;
    // One number per element of DIAGNOSTICS, in the same order: NO_ERROR is 2, DIAGNOSTIC-ERROR 3,
    // NOT_RELEVANT 0 and DIAGNOSTIC_CHECK_NOT_PERFORMED 1.
    const int checks[DIAGNOSTIC_CHECK_COUNT] = {2, 3, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3};
    std::copy(std::begin(checks), std::end(checks), std::begin(entry.diagnosticChecks));
    return entry;
}

// Compares field by field, so a failure names the field, or the index of the check, that differs.
// A field added to the record has to be added here too, or a difference in it will pass unnoticed.
void expectSameStatus(const ControllerStatusEntry& actual, const ControllerStatusEntry& expected)
{
    EXPECT_EQ(actual.bayNumber, expected.bayNumber);
    EXPECT_EQ(actual.cvName, expected.cvName);
    EXPECT_EQ(actual.cvRole, expected.cvRole);
    EXPECT_EQ(actual.operationalStatus, expected.operationalStatus);
    EXPECT_EQ(actual.uid, expected.uid);
    EXPECT_EQ(actual.restartCause, expected.restartCause);
    EXPECT_EQ(actual.cvRedundancy, expected.cvRedundancy);
    for (int i = 0; i < DIAGNOSTIC_CHECK_COUNT; ++i)
        EXPECT_EQ(actual.diagnosticChecks[i], expected.diagnosticChecks[i]) << "check " << i;
}

// The children of one status record; the expected result is the same for every case and so is not
// part of it.
struct StatusCase : LabelledCase {
    std::string children;
};

class LenientStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(LenientStatus, DecodesToTheSameRecord)
{
    CannedController controller(statusAnswer(GetParam().children));
    qzcv__getCvStatusResponse answer;
    ASSERT_EQ(soap_call_qzcv__getCvStatus(controller.soap(), CANNED_ENDPOINT, "", 2, answer), SOAP_OK);
    ControllerStatusEntry entry;
    // A leftover name in the target shows that the copy replaces what was there before.
    entry.cvName = "stale";
    cvCopyStatus(answer.cvStatus, entry);
    expectSameStatus(entry, expectedStatus());
}

// The first literal is wrapped in a string because DIAGNOSTICS is a pointer, and two character
// pointers cannot be added. The answer ends with extended checks and extra data, which the
// comparison does not cover; the cases that leave them out must still give the same record.
const std::string IN_ORDER =
    std::string(
        "<qzcv:bayNumber>2</qzcv:bayNumber><qzcv:cvName>CV-B</qzcv:cvName><qzcv:cvRole>STANDBY</qzcv:cvRole>"
        "<qzcv:operationalStatus>OP_STATUS_NON-RECOVERABLE_ERROR</qzcv:operationalStatus><qzcv:uid>UID_BLINK</qzcv:uid>"
        "<qzcv:restartCause>-3</qzcv:restartCause><qzcv:cvRedundancy>true</qzcv:cvRedundancy>") +
    DIAGNOSTICS +
    "<qzcv:diagnosticChecksEx><qzcv:diagnosticData><qzcv:name>fan</qzcv:name><qzcv:value>ok</qzcv:value>"
    "</qzcv:diagnosticData></qzcv:diagnosticChecksEx><qzcv:extraData qzcv:name=\"a\">b</qzcv:extraData>";

// Each answer departs from the plain one in a single respect and must still give the same record.
// Children may come in a different order, and cvRedundancy may be 1 instead of true. Unknown
// children are skipped, nested ones and foreign namespaces included. When a child is repeated, the
// first counts, so CV-OTHER and ACTIVE are ignored. Enumerations may be sent as numbers: 1 for
// STANDBY, 7 for the operational status and 4 for UID_BLINK. In the last case substr drops the
// plain bayNumber, so that bay 2 can come from the element with the other prefix alone.
INSTANTIATE_TEST_SUITE_P(
    Answers, LenientStatus,
    ::testing::Values(
        StatusCase{{"InOrder"}, IN_ORDER},
        StatusCase{{"OtherOrder"},
                   std::string(DIAGNOSTICS) +
                       "<qzcv:cvRedundancy>1</qzcv:cvRedundancy><qzcv:uid>UID_BLINK</qzcv:uid>"
                       "<qzcv:cvRole>STANDBY</qzcv:cvRole><qzcv:restartCause>-3</qzcv:restartCause>"
                       "<qzcv:operationalStatus>OP_STATUS_NON-RECOVERABLE_ERROR</qzcv:operationalStatus>"
                       "<qzcv:cvName>CV-B</qzcv:cvName><qzcv:bayNumber>2</qzcv:bayNumber>"},
        StatusCase{{"UnknownChildren"},
                   "<qzcv:firmwareBank><qzcv:bank>A</qzcv:bank><x:y xmlns:x=\"urn:x\"/>"
                   "</qzcv:firmwareBank>" +
                       IN_ORDER + "<qzcv:powerDraw>12</qzcv:powerDraw>"},
        StatusCase{{"RepeatedChildKeepsTheFirst"},
                   IN_ORDER + "<qzcv:cvName>CV-OTHER</qzcv:cvName><qzcv:cvRole>ACTIVE</qzcv:cvRole>"},
        StatusCase{{"EnumerationsAsNumbers"},
                   "<qzcv:bayNumber>2</qzcv:bayNumber><qzcv:cvName>CV-B</qzcv:cvName><qzcv:cvRole>1</qzcv:cvRole>"
                   "<qzcv:operationalStatus>7</qzcv:operationalStatus><qzcv:uid>4</qzcv:uid>"
                   "<qzcv:restartCause>-3</qzcv:restartCause><qzcv:cvRedundancy>true</qzcv:cvRedundancy>" +
                       std::string(DIAGNOSTICS)},
        StatusCase{{"OtherPrefixForTheService"},
                   "<c:bayNumber xmlns:c=\"qzcv.xsd\">2</c:bayNumber>" +
                       IN_ORDER.substr(IN_ORDER.find("<qzcv:cvName>"))}),
    CaseLabel());

TEST(StatusDecode, RoleThreeIsKeptAsANumber)
{
    // The role is sent as a number and must reach the record unchanged, instead of failing the
    // exchange or being replaced by a default.
    CannedController controller(statusAnswer("<qzcv:cvRole>3</qzcv:cvRole>"));
    qzcv__getCvStatusResponse answer;
    ASSERT_EQ(soap_call_qzcv__getCvStatus(controller.soap(), CANNED_ENDPOINT, "", 1, answer), SOAP_OK);
    ControllerStatusEntry entry;
    cvCopyStatus(answer.cvStatus, entry);
    EXPECT_EQ(entry.cvRole, 3);
}

TEST(StatusDecode, MissingChildrenAndMissingRecordGiveZeros)
{
    CannedController controller(statusAnswer("<qzcv:cvName>only</qzcv:cvName>"));
    qzcv__getCvStatusResponse answer;
    ASSERT_EQ(soap_call_qzcv__getCvStatus(controller.soap(), CANNED_ENDPOINT, "", 1, answer), SOAP_OK);
    // The target starts out completely filled, so a field that the copy leaves alone would keep
    // its old value and fail the comparison with zeros. Here the name is the one child sent and
    // the one field that may differ from the defaults.
    ControllerStatusEntry entry = expectedStatus();
    cvCopyStatus(answer.cvStatus, entry);
    ControllerStatusEntry zeros;
    zeros.cvName = "only";
    expectSameStatus(entry, zeros);

    // The answer element is present but holds no status record. The exchange still succeeds, and
    // copying the missing record must reset the whole target, the name included.
    CannedController empty(soap12Envelope("<qzcv:getCvStatusResponse/>"));
    qzcv__getCvStatusResponse noRecord;
    ASSERT_EQ(soap_call_qzcv__getCvStatus(empty.soap(), CANNED_ENDPOINT, "", 1, noRecord), SOAP_OK);
    entry = expectedStatus();
    cvCopyStatus(noRecord.cvStatus, entry);
    expectSameStatus(entry, ControllerStatusEntry());
}

// The extra data goes in as the last children of the record, as raw XML. The height is negative
// and the depth is 32767, the largest signed 16-bit value, to check that sign and range survive
// the copy.
std::string infoAnswer(const std::string& extraData)
{
    return soap12Envelope(
        "<qzcv:getCvInfoResponse><qzcv:cvInfo><qzcv:bayNumber>1</qzcv:bayNumber>"
        "<qzcv:youAreHere>true</qzcv:youAreHere><qzcv:name>Corvanel Controller</qzcv:name>"
        "<qzcv:partNumber>P-100</qzcv:partNumber><qzcv:sparePartNumber>S-200</qzcv:sparePartNumber>"
        "<qzcv:serialNumber>SN42</qzcv:serialNumber><qzcv:uuid>U-1</qzcv:uuid><qzcv:assetTag>tag</qzcv:assetTag>"
        "<qzcv:manufacturer>Qz</qzcv:manufacturer><qzcv:hwVersion>B</qzcv:hwVersion>"
        "<qzcv:fwVersion>2.25</qzcv:fwVersion><qzcv:mmHeight>-20</qzcv:mmHeight><qzcv:mmWidth>440</qzcv:mmWidth>"
        "<qzcv:mmDepth>32767</qzcv:mmDepth>" +
        extraData + "</qzcv:cvInfo></qzcv:getCvInfoResponse>");
}

TEST(InfoDecode, CopiesEveryFieldAndKeepsTheVersionCode)
{
    CannedController controller(infoAnswer(""));
    qzcv__getCvInfoResponse answer;
    ASSERT_EQ(soap_call_qzcv__getCvInfo(controller.soap(), CANNED_ENDPOINT, "", 1, answer), SOAP_OK);
    // Not the code of the answer's "2.25": a recomputed code would show.
    ControllerInfoEntry entry;
    entry.fwVersionCode = 0x360;
    // Unlike the version code, the board type belongs to the copy: this answer has no extra data
    // to supply it, so the 9 must become 0. The version code must keep the value set before the
    // call, which means that whoever needs it has to set it separately.
    entry.boardType = 9;
    cvCopyInfo(answer.cvInfo, entry);
    EXPECT_EQ(entry.bayNumber, 1);
    EXPECT_TRUE(entry.youAreHere);
    EXPECT_EQ(entry.name, "Corvanel Controller");
    EXPECT_EQ(entry.partNumber, "P-100");
    EXPECT_EQ(entry.sparePartNumber, "S-200");
    EXPECT_EQ(entry.serialNumber, "SN42");
    EXPECT_EQ(entry.uuid, "U-1");
    EXPECT_EQ(entry.assetTag, "tag");
    EXPECT_EQ(entry.manufacturer, "Qz");
    EXPECT_EQ(entry.hwVersion, "B");
    EXPECT_EQ(entry.fwVersion, "2.25");
    EXPECT_EQ(entry.mmHeight, -20);
    EXPECT_EQ(entry.mmWidth, 440);
    EXPECT_EQ(entry.mmDepth, 32767);
    EXPECT_EQ(entry.fwVersionCode, 0x360);
    EXPECT_EQ(entry.boardType, 0);
}

// The extra data sent with an otherwise fixed answer, and the board type that must come out of it.
struct BoardTypeCase : LabelledCase {
    const char* extraData;
    int boardType;
};

class BoardType : public ::testing::TestWithParam<BoardTypeCase> {};

TEST_P(BoardType, ComesFromTheFirstItemNamedExactlyBoardType)
{
    // Starts from a fresh record; that an old board type is cleared is checked in the test above.
    CannedController controller(infoAnswer(GetParam().extraData));
    qzcv__getCvInfoResponse answer;
    ASSERT_EQ(soap_call_qzcv__getCvInfo(controller.soap(), CANNED_ENDPOINT, "", 1, answer), SOAP_OK);
    ControllerInfoEntry entry;
    cvCopyInfo(answer.cvInfo, entry);
    EXPECT_EQ(entry.boardType, GetParam().boardType);
}

// The name must match in full and in case, so BoardTypeX with 7 is passed over for the later 12,
// and boardtype does not count. Of two matching items the first wins, giving 5. The text is read
// as one decimal number: blanks around 15 are accepted, while "twelve" gives 0. An item without a
// name is not taken as the board type, so its 4 is ignored, and a matching item without a value
// gives 0.
INSTANTIATE_TEST_SUITE_P(
    ExtraData, BoardType,
    ::testing::Values(
        BoardTypeCase{{"PrefixNameDoesNotCount"},
                      "<qzcv:extraData qzcv:name=\"BoardTypeX\">7</qzcv:extraData>"
                      "<qzcv:extraData qzcv:name=\"BoardType\">12</qzcv:extraData>",
                      12},
        BoardTypeCase{{"FirstOfTwo"},
                      "<qzcv:extraData qzcv:name=\"BoardType\">5</qzcv:extraData>"
                      "<qzcv:extraData qzcv:name=\"BoardType\">6</qzcv:extraData>",
                      5},
        BoardTypeCase{{"NoItem"}, "<qzcv:extraData qzcv:name=\"Slot\">3</qzcv:extraData>", 0},
        BoardTypeCase{{"NotANumber"}, "<qzcv:extraData qzcv:name=\"BoardType\">twelve</qzcv:extraData>", 0},
        BoardTypeCase{{"SpacesAround"}, "<qzcv:extraData qzcv:name=\"BoardType\"> 15 </qzcv:extraData>", 15},
        BoardTypeCase{{"ItemsWithoutNameOrValue"},
                      "<qzcv:extraData>4</qzcv:extraData><qzcv:extraData qzcv:name=\"BoardType\"/>",
                      0},
        BoardTypeCase{{"CaseMatters"}, "<qzcv:extraData qzcv:name=\"boardtype\">8</qzcv:extraData>", 0}),
    CaseLabel());

TEST(NetworkDecode, DnsListIsDecodedAndDropped)
{
    CannedController controller(soap12Envelope(
        "<qzcv:getCvNetworkInfoResponse><qzcv:cvNetworkInfo><qzcv:bayNumber>2</qzcv:bayNumber>"
        "<qzcv:dhcpEnabled>false</qzcv:dhcpEnabled><qzcv:dynDnsEnabled>true</qzcv:dynDnsEnabled>"
        "<qzcv:macAddress>00:11:22:33:44:55</qzcv:macAddress><qzcv:ipAddress>10.0.0.5</qzcv:ipAddress>"
        "<qzcv:netmask>255.255.255.0</qzcv:netmask><qzcv:gateway>10.0.0.1</qzcv:gateway>"
        "<qzcv:dns><qzcv:ipAddress>10.0.0.2</qzcv:ipAddress><qzcv:ipAddress>10.0.0.3</qzcv:ipAddress>"
        "<qzcv:ipAddress>10.0.0.4</qzcv:ipAddress></qzcv:dns><qzcv:elinkIpAddress>169.254.1.2</qzcv:elinkIpAddress>"
        "<qzcv:linkActive>true</qzcv:linkActive></qzcv:cvNetworkInfo></qzcv:getCvNetworkInfoResponse>"));
    qzcv__getCvNetworkInfoResponse answer;
    ASSERT_EQ(soap_call_qzcv__getCvNetworkInfo(controller.soap(), CANNED_ENDPOINT, "", 2, answer), SOAP_OK);
    // Both pointers are asserted before they are followed, since a record or a list absent from
    // the answer would leave them null.
    ASSERT_NE(answer.cvNetworkInfo, nullptr);
    ASSERT_NE(answer.cvNetworkInfo->dns, nullptr);
    EXPECT_EQ(answer.cvNetworkInfo->dns->ipAddress.size(), 3u);
    ControllerNetworkEntry entry;
    cvCopyNetwork(answer.cvNetworkInfo, entry);
    EXPECT_EQ(entry.bayNumber, 2);
    EXPECT_FALSE(entry.dhcpEnabled);
    EXPECT_TRUE(entry.dynDnsEnabled);
    EXPECT_EQ(entry.macAddress, "00:11:22:33:44:55");
    EXPECT_EQ(entry.ipAddress, "10.0.0.5");
    EXPECT_EQ(entry.netmask, "255.255.255.0");
    EXPECT_EQ(entry.gateway, "10.0.0.1");
    EXPECT_EQ(entry.elinkIpAddress, "169.254.1.2");
    EXPECT_TRUE(entry.linkActive);
}

TEST(SessionDecode, LoginKeyAndBayFromTheirAnswers)
{
    // The key sits one level down, inside a token element, and cvSessionKey reaches through it.
    CannedController login(soap12Envelope(
        "<qzcv:userLogInResponse><qzcv:QzCvSessionKeyToken>"
        "<qzcv:cvSessionKey>abc-123</qzcv:cvSessionKey></qzcv:QzCvSessionKeyToken></qzcv:userLogInResponse>"));
    qzcv__userLogInResponse key;
    ASSERT_EQ(soap_call_qzcv__userLogIn(login.soap(), CANNED_ENDPOINT, "", "admin", "pw", key), SOAP_OK);
    EXPECT_EQ(cvSessionKey(key), "abc-123");

    // Without the token the exchange still counts as successful, so the return code alone does not
    // show that a login produced a key.
    CannedController noToken(soap12Envelope("<qzcv:userLogInResponse/>"));
    qzcv__userLogInResponse none;
    ASSERT_EQ(soap_call_qzcv__userLogIn(noToken.soap(), CANNED_ENDPOINT, "", "admin", "pw", none), SOAP_OK);
    EXPECT_EQ(cvSessionKey(none), "");

    // SOAP 1.1 envelope and a prefix of the answer's own choosing.
    CannedController id(soap11Envelope("<c:getCvIdResponse xmlns:c=\"qzcv.xsd\"><c:cvId>-1</c:cvId>"
                                       "</c:getCvIdResponse>"));
    qzcv__getCvIdResponse bay;
    ASSERT_EQ(soap_call_qzcv__getCvId(id.soap(), CANNED_ENDPOINT, "", bay), SOAP_OK);
    // The bay arrives as a single byte. Widening it through cvWidenByte keeps -1 as -1 on
    // platforms where plain char is unsigned too; a direct conversion would give 255 there.
    EXPECT_EQ(cvWidenByte(bay.cvId), -1);
}

TEST(RackNameDecode, MissingTextIsEmpty)
{
    CannedController controller(soap12Envelope("<qzcv:getRackNameResponse/>"));
    qzcv__getRackNameResponse answer;
    // The old text shows that the call resets the answer before decoding into it: with no rackName
    // element to overwrite it, "stale" would otherwise survive.
    answer.rackName = "stale";
    ASSERT_EQ(soap_call_qzcv__getRackName(controller.soap(), CANNED_ENDPOINT, "", answer), SOAP_OK);
    EXPECT_EQ(answer.rackName, "");
}

} // namespace
