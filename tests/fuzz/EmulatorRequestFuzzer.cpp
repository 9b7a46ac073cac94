// The emulator's request decoding: the input is what a client sends on one
// connection (HTTP head, chunked or DIME body, envelope), served by the
// emulator's own connection set-up and soap_serve on a copy of a server
// context, as each accepted connection is. Every 32-character run of 'x' in
// the input becomes a session key the emulator has just handed out, so that
// requests get past the session check. Uploads go to a private directory
// under a scratch directory of this process.
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzTransport.h"
#include "sim/Connection.h"
#include "sim/EmulatorState.h"
#include "sim/Scenario.h"
#include "soapH.h"

namespace {

const std::string SESSION_PLACEHOLDER(32, 'x');

// Fast timings: a flash or reboot must not hold an input for seconds.
const char* const SCENARIO = R"({"timing": {"flashSteps": 1, "flashStepMs": 0, "standbyRebootMs": 0,
    "flashAnswerDelayMs": 0, "rebootDelayMs": 0, "rebootDowntimeMs": 0}})";

Scenario scenario;
struct soap* master = nullptr;
std::vector<char> scratch{'/', 'd', 'e', 'v', '/', 's', 'h', 'm', '/', 'c', 'v', 'f',
                          'u', 'z', 'z', '-', 'X', 'X', 'X', 'X', 'X', 'X', '\0'};

void removeScratch()
{
    rmdir(scratch.data());
}

// True when the scratch directory holds nothing: every upload went into the
// store's own directory, and the store took it away with itself.
bool scratchEmpty()
{
    DIR* directory = opendir(scratch.data());
    if (directory == nullptr)
        return false;
    bool empty = true;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            empty = false;
    }
    closedir(directory);
    return empty;
}

std::string withSessionKey(const uint8_t* data, size_t size, const std::string& key)
{
    std::string request(reinterpret_cast<const char*>(data), size);
    for (size_t at = request.find(SESSION_PLACEHOLDER); at != std::string::npos;
         at = request.find(SESSION_PLACEHOLDER, at + key.size()))
        request.replace(at, SESSION_PLACEHOLDER.size(), key);
    return request;
}

void serveOneConnection(const uint8_t* data, size_t size)
{
    EmulatorState state(scenario, "");
    if (state.uploads.open() != 0)
        std::abort();
    const std::string request = withSessionKey(data, size, state.sessions.open());

    // A socket whose peer has left: the emulator's checks for a departed
    // client end a held answer at once.
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        std::abort();
    close(sockets[1]);

    struct soap* soap = soap_copy(master);
    if (soap == nullptr)
        std::abort();
    soap->socket = sockets[0];
    feedFromInput(soap, reinterpret_cast<const uint8_t*>(request.data()), request.size());
    {
        Connection connection(state, soap);
        attachConnection(connection);
        serveConnection(connection, true);
    }
    state.stop.stop();
    state.flash.join();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string error;
    if (parseScenario(SCENARIO, scenario, error) != 0)
        std::abort();
    // The upload store makes its directory under TMPDIR; each store removes
    // its own, so the scratch directory is empty at exit.
    if (mkdtemp(scratch.data()) == nullptr || setenv("TMPDIR", scratch.data(), 1) != 0)
        std::abort();
    std::atexit(removeScratch);
    master = soap_new1(SOAP_XML_INDENT);
    if (master == nullptr)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    serveOneConnection(data, size);
    if (!scratchEmpty())
        std::abort();
    return 0;
}
