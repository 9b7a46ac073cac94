// What one SOAP context's TLS connections note while their handshakes run.
// The TLS context is shared by every request of the process, so these notes
// hang on the SOAP context (a runtime plugin), and each connection's SSL
// object points at them for the OpenSSL callbacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/types.h>

#include "stdsoap2.h"

struct cvTlsNotes {
    struct soap* soap = nullptr;
    // The first verification failure of the context's handshakes.
    std::string failure;
    // The certificate that failure was about: its names and the pin of its key.
    std::vector<std::string> certificateNames;
    std::string certificatePin;
    // Why the CA file of the options cannot be used, when the set-up failed on it.
    std::string caFileProblem;
    // The handshake clock of the connection being made.
    int64_t budgetMicroseconds = 0;
    int64_t startMicroseconds = 0;
    bool handshakeRunning = false;
    // The context's connect function before the notes hooked into it.
    SOAP_SOCKET (*open)(struct soap*, const char*, const char*, int) = nullptr;
};

// Registers the notes on the context once; false when the runtime could not.
bool cvAttachTlsNotes(struct soap* soap);

// The notes of a context or of one of its connections; null when none.
cvTlsNotes* cvTlsNotesOf(const struct soap* soap);
cvTlsNotes* cvTlsNotesOf(const SSL* ssl);
