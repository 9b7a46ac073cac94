// The HTTPS side of the emulator: listens on port 443 of one address, one
// thread per connection, and closes the listening socket while the Active
// controller reboots so that connections are refused.
#pragma once

#include "sim/EmuOptions.h"
#include "sim/EmulatorState.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

struct soap;

class TlsServer {
public:
    TlsServer(EmulatorState& state, const EmuOptions& options);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // Sets up TLS and listens; 0, or an exit status with `error` set.
    int start(std::string& error);
    // Accepts connections until the emulator stops, then waits for the
    // connection threads to end; false when some did not end in time.
    bool run();

private:
    bool listen();
    void closeListener();
    void acceptOne();
    // Waits, without a time-out, for a connection on `listener` (when
    // valid), a reboot's beginning or end, or the stop; true when a
    // connection is waiting.
    bool awaitEvent(int listener);
    // The peer's address as text; empty when it cannot be had.
    static std::string clientAddress(int socket);
    // Counts a new connection in; false when too many are open, in all or from this client.
    bool admitConnection(int socket, const std::string& client);
    // Counts a connection out (its socket, or -1 when already forgotten).
    void forgetConnection(int socket, const std::string& client);
    void serve(struct soap* connection, const std::string& client);
    void shutdownConnections();
    bool waitForConnections();

    EmulatorState& state_;
    const EmuOptions options_;
    struct soap* master_;
    bool listening_ = false;

    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<int> sockets_;                // sockets of the running connection threads
    std::map<std::string, int> perClient_; // open connections by client address
    int threads_ = 0;
};
