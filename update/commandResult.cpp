/*
 * Waits for commands and turns the client's last error into an update status. checkCommandResult
 * reads the error, reports it on request with its original code and returns the mapped one, while
 * reportClientError always reports and returns 4166 whatever the code.
 */
#include "update/commandResult.h"

#include "app/cvUpgrade.h"
#include "commands/Sleep.h"

namespace {

constexpr int POLL_MS = 10;
const char* const CLIENT_NOT_SET_UP = "Shared objects have not been initialized correctly";

// The client's last error; a missing client counts as one that was never set up.
void lastClientError(const cvCommandClient* client, std::string& text, int& code)
{
    text.clear();
    code = 0;
    // A missing client yields code 1016, which mapCommandError passes through unchanged.
    if (client == nullptr) {
        text = CLIENT_NOT_SET_UP;
        code = 1016;
        return;
    }
    client->lastError(text, code);
}

} // namespace

int mapCommandError(int code)
{
    if (isAcceptedControllerCode(code)) {
        return 0;
    }
    switch (code) {
    case 0:
    case 1003:
    case 1006:
        return 0;
    case 1000:
    case 1001:
    case 1002:
    case 1004:
    case 1005:
    case 1007:
    case 1008:
    case 1009:
    case 1010:
    case 1011:
    case 1012:
    case 1014:
    case 1017:
    case 9999:
        return 4166;
    case 1013:
        return 4101;
    default:
        return code;
    }
}

void cvUpgrade::awaitCommand(int code)
{
    // Without a client the wait ends at once.
    while (client != nullptr && client->isRunning(code)) {
        sleepMilliseconds(POLL_MS);
    }
}

int cvUpgrade::checkCommandResult(bool report)
{
    std::string text;
    int code = 0;
    lastClientError(client.get(), text, code);
    if (code == 0 || isAcceptedControllerCode(code)) {
        return 0;
    }
    if (report) {
        reportStatus(text, code);
    }
    // Codes 1003 and 1006 come this far and may be reported, yet still return 0.
    return mapCommandError(code);
}

int cvUpgrade::reportClientError()
{
    std::string text;
    int code = 0;
    lastClientError(client.get(), text, code);
    reportStatus(text, code);
    return 4166;
}
