// The client's TLS contexts, shared by the requests of the process. Building
// one costs more than its handshakes (parsing the system trust store alone
// takes tens of milliseconds), and every request is a connection of its own.
#pragma once

#include <string>

#include <openssl/types.h>

// A new reference to the context kept under `key`, or null.
SSL_CTX* cvFindSharedTlsContext(const std::string& key);

// Keeps a reference to `context`, fully set up and never changed again, for
// later requests with the same `key`.
void cvShareTlsContext(const std::string& key, SSL_CTX* context);
