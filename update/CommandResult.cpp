#include "update/CommandResult.h"

#include "base/Status.h"
#include "update/ConnectionHint.h"
#include "update/SafeText.h"

namespace {

constexpr int POLL_MS = 10;
const char* const CLIENT_NOT_SET_UP = "Shared objects have not been initialized correctly";

// The client's last error; a missing client counts as one that was never set up.
void lastClientError(const cvCommandClient* client, std::string& text, int& code)
{
    text.clear();
    code = 0;
    if (client == nullptr) {
        text = CLIENT_NOT_SET_UP;
        code = STATUS_NOT_SET_UP;
        return;
    }
    client->lastError(text, code);
    // Mostly the controller's fault text, shown and logged as one line.
    text = terminalText(text);
}

// The report, then what the transport knew of a connection that failed, with
// the address a host name stood for when the hint is shown.
void reportWithHint(const cvCommandClient* client, cvReporter& out, int code, const std::string& text)
{
    out.report(code, text);
    cvConnectionFailure failure;
    if (!out.showsHints() || client == nullptr || !client->lastConnectionFailure(failure))
        return;
    if (failure.stage == cvConnectionFailure::Stage::Connect || failure.stage == cvConnectionFailure::Stage::Handshake)
        failure.address = cvAddressOf(failure.host);
    const std::string hint = connectionHint(code, text, failure);
    if (!hint.empty())
        out.hint(hint);
}

} // namespace

void awaitCommand(cvCommandClient* client, cvClock& clock, int code)
{
    while (client != nullptr && client->isRunning(code))
        clock.sleepMilliseconds(POLL_MS);
}

int commandResult(const cvCommandClient* client, cvReporter* out)
{
    std::string text;
    int code = 0;
    lastClientError(client, text, code);
    if (code == 0 || isAcceptedControllerCode(code))
        return 0;
    if (out != nullptr)
        reportWithHint(client, *out, code, text);
    return stepStatusFor(code);
}

int reportClientError(const cvCommandClient* client, cvReporter& out)
{
    std::string text;
    int code = 0;
    lastClientError(client, text, code);
    reportWithHint(client, out, code, text);
    return STATUS_OTHER_FAILURE;
}
