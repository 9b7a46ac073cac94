// Process-wide preparation of the SOAP and TLS transport, done once before
// the first worker starts.
#pragma once

// Ignores SIGPIPE process-wide: a peer that closes the connection during a
// TLS write would otherwise end the process (the socket flag does not cover
// the TLS path). Asks OpenSSL not to tear its global state down at exit: a
// worker that was given up may still be closing its connection while the
// process ends. Safe to call from any thread, any number of times. The TLS
// library's own one-time initialisation is done by the TLS set-up.
void prepareTransport();
