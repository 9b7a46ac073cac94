// What the emulator keeps per accepted connection, reachable from the SOAP
// context (soap->user) in the operations and the transport callbacks.
#pragma once

#include "sim/EmulatorState.h"
#include "sim/RequestRecorder.h"
#include "sim/UploadStore.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "stdsoap2.h"

struct Connection {
    Connection(EmulatorState& s, struct soap* context) : state(s), soap(context), record(s.recorder) {}

    EmulatorState& state;
    struct soap* soap;
    RequestRecord record;
    std::string operation;                                                 // wire name, once the request is dispatched
    std::unique_ptr<UploadWriter> upload;                                  // the attachment received with this request
    size_t (*transportRecv)(struct soap*, char*, size_t) = nullptr;        // the runtime's own receive
    int (*httpResponse)(struct soap*, int, ULONG64) = nullptr;             // the runtime's own answer header
    int (*headerParser)(struct soap*, const char*, const char*) = nullptr; // the runtime's own HTTP header parser
    std::function<void(int)> closing;                    // told the socket number just before it is closed
    uint64_t flashAnswered = 0;                          // the flash whose answer this request carries
    std::chrono::steady_clock::time_point uploadStarted; // the attachment's first byte
};

// The connection of a SOAP context set up by the server.
Connection& connectionOf(struct soap* soap);

// Hooks the connection into the context: recording of raw request bytes, the
// lifted message bound of an upload, the attachment write callbacks that
// stream an upload to a file, and the `closing` notice.
void attachConnection(Connection& connection);

// Serves the connection's requests when `accepted` (its TLS session is set
// up), then closes it and releases its context.
void serveConnection(Connection& connection, bool accepted);

// True when the client has closed its side or the socket has been shut down.
bool clientGone(struct soap* soap);
