/*
 * Checks the text form of public key pins, "sha256//" followed by the Base64 of a SHA-256 digest,
 * from two sides. The parameterised cases and the splitting test feed semicolon-separated lists to
 * the parser. The last test computes a pin from a freshly made certificate and compares it with
 * the output of an openssl pipeline, so the two results come from separate computations. That test
 * needs a shell, the openssl program and a writable /tmp.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "protocol/LabelledCase.h"
#include "protocol/PublicKeyPin.h"
#include "protocol/TestCertificates.h"

namespace {

// 32 bytes 0x00..0x1f, encoded.
const std::string VALID = "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
// Contains both + and /, the characters that the URL-safe alphabet replaces; the UrlSafeAlphabet
// case below is this pin with - and _ in their place.
const std::string OTHER = "sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";

struct PinText : LabelledCase {
    std::string text;
    bool valid;
};

class PinTexts : public ::testing::TestWithParam<PinText> {};

// The list starts with one entry so that a failed parse that cleared it or appended the good parts
// would show. For accepted texts the resulting list is checked in SplitsSeveralPinsInOrder.
TEST_P(PinTexts, AcceptsOnlySha256OfExactly32BytesInCanonicalBase64)
{
    const PinText& c = GetParam();
    std::vector<std::string> pins = {"kept"};
    EXPECT_EQ(cvParsePins(c.text, pins), c.valid);
    if (!c.valid) {
        EXPECT_EQ(pins, std::vector<std::string>{"kept"}); // untouched by a failed parse
    }
}

// 32 bytes encode to 43 characters and one "=". Those 43 characters hold 258 bits, so the last two
// must be zero: "8" is 60 (111100) and passes, "9" is 61 (111101) and is refused. 33 bytes also
// give 44 characters, so the length of the text alone cannot tell them apart. substr(8) cuts off
// the "sha256//" prefix.
INSTANTIATE_TEST_SUITE_P(
    Pins, PinTexts,
    ::testing::Values(
        PinText{{"One"}, VALID, true}, PinText{{"Two"}, VALID + ";" + OTHER, true}, PinText{{"Empty"}, "", false},
        PinText{{"NoPrefix"}, VALID.substr(8), false}, PinText{{"OtherDigest"}, "sha384//" + VALID.substr(8), false},
        PinText{{"UpperCasePrefix"}, "SHA256//" + VALID.substr(8), false},
        PinText{{"NothingAfterPrefix"}, "sha256//", false},
        PinText{{"Unpadded"}, VALID.substr(0, VALID.size() - 1), false},
        PinText{{"ThirtyOneBytes"}, "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", false},
        PinText{{"ThirtyThreeBytes"}, "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g", false},
        PinText{{"StrayBitsInLastCharacter"}, "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9=", false},
        PinText{{"NotBase64"}, "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdH!8=", false},
        PinText{{"UrlSafeAlphabet"}, "sha256//47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU=", false},
        PinText{{"InnerSpace"}, "sha256//AAECAwQFBgcICQoLDA0ODxAREhMU FRYXGBkaGxwdHh8=", false},
        PinText{{"TrailingNewline"}, VALID + "\n", false}, PinText{{"TrailingSeparator"}, VALID + ";", false},
        PinText{{"EmptyPart"}, VALID + ";;" + OTHER, false},
        PinText{{"SpaceAfterSeparator"}, VALID + "; " + OTHER, false},
        PinText{{"OneBadAmongGood"}, VALID + ";sha256//x;" + OTHER, false}),
    CaseLabel());

// Each pin comes back with its prefix and without the separator.
TEST(PublicKeyPin, SplitsSeveralPinsInOrder)
{
    std::vector<std::string> pins;
    ASSERT_TRUE(cvParsePins(OTHER + ";" + VALID, pins));
    EXPECT_EQ(pins, (std::vector<std::string>{OTHER, VALID}));
}

// The pin administrators compute with the openssl command line.
std::string pinByCommandLine(const std::string& pemPath)
{
    // Extracts the public key as PEM, converts it to DER, hashes that to raw bytes and encodes
    // them; -A keeps the Base64 on one line without a newline, which would break the comparison.
    const std::string command = "openssl x509 -in " + pemPath +
                                " -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary "
                                "| openssl base64 -A";
    // If popen fails the pointer is null: pclose is not called, the loop is skipped and the bare
    // prefix is returned, which matches no real pin.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    // An int, because EOF must stay distinct from every byte value.
    int c;
    while (pipe && (c = std::fgetc(pipe.get())) != EOF)
        output += static_cast<char>(c);
    return "sha256//" + output;
}

TEST(PublicKeyPin, IsTheDigestOfTheSubjectPublicKeyInfo)
{
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/cvpin-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string directory = pattern;
    // The CA comes first because its key signs the server certificate.
    const TestIdentity ca = makeIdentity({"Corvanel Test CA", {}, true, -3600, 86400}, nullptr);
    const TestIdentity server = makeIdentity({"controller", {"IP:127.0.0.1"}, false, -3600, 86400}, &ca);
    const std::string pin = cvPublicKeyPin(server.certificate.get());
    EXPECT_TRUE(cvIsPin(pin)) << pin;
    EXPECT_EQ(pin, pinByCommandLine(writeCertificatePem(server, directory + "/server.pem")));
    EXPECT_NE(pin, cvPublicKeyPin(ca.certificate.get()));
    EXPECT_EQ(cvPublicKeyPin(nullptr), "");
    std::system(("rm -rf " + directory).c_str());
}

} // namespace
