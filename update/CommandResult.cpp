// How the command layer's last error turns into the status of an update step.
#include "app/Application.h"
#include "app/Status.h"
#include "commands/Sleep.h"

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
}

} // namespace

void cvUpgrade::awaitCommand(int code)
{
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
    return stepStatusFor(code);
}

int cvUpgrade::reportClientError()
{
    std::string text;
    int code = 0;
    lastClientError(client.get(), text, code);
    reportStatus(text, code);
    return STATUS_OTHER_FAILURE;
}
