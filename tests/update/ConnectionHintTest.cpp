// The lines after a failed connection (1013) and an untrusted certificate
// (1017), from what the transport recorded.
#include <gtest/gtest.h>

#include "support/ExpectedTexts.h"
#include "update/ConnectionHint.h"

namespace {

using Stage = cvConnectionFailure::Stage;

// Serves both as the recorded pin of a rejected key and, in one case, as the reported text; the
// comparisons need only that it comes back unchanged.
const std::string PIN = "sha256//irdnTuVQ2M5w3YvgSWodFzjO99qCe+rd2YiX/jEGzJI=";

std::string connectFailed(const std::string& where, const std::string& reason)
{
    return expected::CONNECT_FAILED_HINT + where + expected::FAILED_BECAUSE + reason;
}

std::string names(const std::string& list)
{
    return expected::CERTIFICATE_NAMES_HINT + list;
}

// Leaves the certificate fields at their defaults. An empty address stands for a host given as an
// address or one that did not resolve; the expected hint then has no parentheses.
cvConnectionFailure transportFailure(Stage stage, const std::string& host, const std::string& address,
                                     const std::string& reason)
{
    cvConnectionFailure failure;
    failure.stage = stage;
    failure.host = host;
    failure.port = 443;
    failure.address = address;
    failure.reason = reason;
    return failure;
}

// Leaves address and reason unset, because the hints expected for a certificate tell of the CA
// file, the names and the pin instead of a place and a cause. `names` is taken by value so that it
// can be moved into the record.
cvConnectionFailure rejectedCertificate(const std::string& caFile, std::vector<std::string> names,
                                        const std::string& pin)
{
    cvConnectionFailure failure;
    failure.stage = Stage::Certificate;
    failure.host = "127.0.0.5";
    failure.port = 443;
    failure.caFile = caFile;
    failure.certificateNames = std::move(names);
    failure.certificatePin = pin;
    return failure;
}

TEST(ConnectionHint, SaysWhereAndWhyAndWhatWouldTrustTheKey)
{
    // The hints are compared whole: the lines of a 1017 hint are joined by newlines, with none at
    // the end. Of six names four are listed and the rest counted, 6 - 4 = 2. A control character
    // becomes one question mark, so "bad", ESC, "[2J", newline, "line" gives "bad?[2J?line".
    const struct {
        const char* label;
        int code;
        // Tells 1017 cases apart: when it equals the recorded pin, the expected hint drops the
        // lines on the CA file and the pin and keeps the names.
        std::string reportedText;
        cvConnectionFailure failure;
        std::string hint;
    } cases[] = {
        {"refused address", 1013, "", transportFailure(Stage::Connect, "127.0.0.9", "", "Connection refused"),
         connectFailed("127.0.0.9 port 443", "Connection refused")},
        {"name with its address", 1013, "",
         transportFailure(Stage::Connect, "cv1.example", "192.0.2.7", "Connection timed out"),
         connectFailed("cv1.example (192.0.2.7) port 443", "Connection timed out")},
        {"name that does not resolve", 1013, "",
         transportFailure(Stage::NameLookup, "no-such-host.invalid", "", "Name or service not known"),
         expected::NAME_NOT_RESOLVED_HINT + "no-such-host.invalid: Name or service not known"},
        {"handshake", 1013, "", transportFailure(Stage::Handshake, "127.0.0.9", "", "sslv3 alert handshake failure"),
         expected::HANDSHAKE_FAILED_HINT + "127.0.0.9 port 443" + expected::FAILED_BECAUSE +
             "sslv3 alert handshake failure"},
        {"reason that would steer the terminal", 1013, "",
         transportFailure(Stage::Connect, "127.0.0.9", "", "bad\x1b[2J\nline"),
         connectFailed("127.0.0.9 port 443", "bad?[2J?line")},
        {"nothing recorded", 1013, "", cvConnectionFailure(), ""},
        {"not a failure of the connection", 1015, "",
         transportFailure(Stage::Connect, "127.0.0.9", "", "Connection refused"), ""},
        {"CA file given", 1017, expected::UNTRUSTED_ISSUER,
         rejectedCertificate("/etc/cv/ca.pem", {"localhost", "127.0.0.5"}, PIN),
         expected::CA_FILE_HINT + "/etc/cv/ca.pem" + "\n" + names("localhost, 127.0.0.5") + "\n" + expected::PIN_HINT +
             PIN},
        {"system store, many names", 1017, "certificate has expired",
         rejectedCertificate("", {"a", "b", "c", "d", "e", "f"}, PIN),
         expected::NO_CA_FILE_HINT + "\n" + names("a, b, c, d and 2 more") + "\n" + expected::PIN_HINT + PIN},
        {"names that would steer the terminal", 1017, expected::UNTRUSTED_ISSUER,
         rejectedCertificate("", {"cv\x1b]0;x\x07"}, PIN),
         expected::NO_CA_FILE_HINT + "\n" + names("cv?]0;x?") + "\n" + expected::PIN_HINT + PIN},
        {"no names, no key", 1017, expected::UNTRUSTED_ISSUER, rejectedCertificate("", {}, ""),
         expected::NO_CA_FILE_HINT + "\n" + names("none")},
        // The report names the pin of a key that matched none given, and how to pin it.
        {"key matched no pin", 1017, PIN, rejectedCertificate("", {"127.0.0.5"}, PIN), names("127.0.0.5")},
        {"unverified without a recorded certificate", 1017, expected::UNTRUSTED_ISSUER,
         transportFailure(Stage::Handshake, "127.0.0.9", "", "x"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Code and record must fit together: a connect failure under 1015 and a handshake failure
        // under 1017 both expect an empty hint.
        EXPECT_EQ(connectionHint(c.code, c.reportedText, c.failure), c.hint);
    }
}

} // namespace
