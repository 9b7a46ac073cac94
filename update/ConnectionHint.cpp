/*
 * Turns a recorded connection failure into advice for the operator. The status code picks the
 * branch: an unreachable controller is explained by the stage at which the connection stopped, an
 * unverified one by its CA file, certificate names and pin. Combinations that neither branch
 * covers give an empty string, which callers take as no hint.
 */
#include "update/ConnectionHint.h"

#include "commands/CommandStatus.h"
#include "protocol/PublicKeyPin.h"
#include "update/SafeText.h"
#include "update/Texts.h"

namespace {

// A certificate may name hundreds of addresses; the first few show whether the one asked for is among them.
constexpr size_t NAMES_SHOWN = 4;

std::string whereTo(const cvConnectionFailure& failure)
{
    std::string where = terminalText(failure.host);
    if (!failure.address.empty())
        where += " (" + failure.address + ")";
    return where + " port " + std::to_string(failure.port);
}

std::string unreachableHint(const cvConnectionFailure& failure)
{
    const std::string reason = terminalText(failure.reason);
    switch (failure.stage) {
    case cvConnectionFailure::Stage::NameLookup:
        return cvText::CANNOT_RESOLVE + terminalText(failure.host) + ": " + reason;
    case cvConnectionFailure::Stage::Connect:
        return cvText::CONNECTING_TO + whereTo(failure) + cvText::FAILED + reason;
    case cvConnectionFailure::Stage::Handshake:
        return cvText::TLS_HANDSHAKE_WITH + whereTo(failure) + cvText::FAILED + reason;
    case cvConnectionFailure::Stage::None:
    case cvConnectionFailure::Stage::Certificate:
        break;
    }
    return std::string();
}

std::string namesLine(const std::vector<std::string>& names)
{
    std::string line = cvText::CERTIFICATE_NAMES;
    if (names.empty())
        return line + "none";
    // With six names the line shows four and ends in "and 2 more"; with exactly four nothing is
    // appended.
    for (size_t i = 0; i < names.size() && i < NAMES_SHOWN; ++i)
        line += (i > 0 ? ", " : "") + terminalText(names[i]);
    if (names.size() > NAMES_SHOWN)
        line += " and " + std::to_string(names.size() - NAMES_SHOWN) + " more";
    return line;
}

std::string unverifiedHint(const std::string& reportedText, const cvConnectionFailure& failure)
{
    const std::string names = namesLine(failure.certificateNames);
    if (cvIsPin(reportedText))
        return names;
    std::string hint =
        failure.caFile.empty() ? std::string(cvText::NO_CA_FILE) : cvText::CA_FILE_GIVEN + terminalText(failure.caFile);
    hint += "\n" + names;
    // The advice is useful only with a pin to pass, so both lines are left out when none was
    // recorded.
    if (!failure.certificatePin.empty())
        hint += "\n" + std::string(cvText::PIN_ADVICE) + "\n" + cvText::PIN_OPTIONS + failure.certificatePin;
    return hint;
}

} // namespace

std::string connectionHint(int code, const std::string& reportedText, const cvConnectionFailure& failure)
{
    if (code == STATUS_UNREACHABLE)
        return unreachableHint(failure);
    // The code alone is not enough: the certificate fields are used only when the failure was
    // recorded at the certificate stage.
    if (code == STATUS_IDENTITY_UNVERIFIED && failure.stage == cvConnectionFailure::Stage::Certificate)
        return unverifiedHint(reportedText, failure);
    return std::string();
}
