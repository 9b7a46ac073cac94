// Process-wide preparation of the SOAP and TLS transport, done once before
// the first worker starts.
#pragma once

// Ignores SIGPIPE process-wide: a peer that closes the connection during a
// TLS write would otherwise end the process (the socket flag does not cover
// the TLS path). Safe to call from any thread, any number of times. The TLS
// library's own one-time initialisation is done by the TLS set-up.
void prepareTransport();
