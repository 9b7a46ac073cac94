// The state one worker thread shares with its owner: the running flag, the
// cancellation token and the socket a blocked exchange waits on.
//
// Both sides hold it through a shared pointer, so the owner may drop its
// worker at once after cancel() while the thread still finishes its exchange.
// The thread hands results over only through publish(): once cancel() has
// returned, no publish runs any more, so nothing is written into records the
// owner may already have freed.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

class cvWorkerControl {
public:
    // Owner side.
    void markStarted();
    void markNotStarted();
    bool isRunning() const;
    // Clears the running flag; a publish in progress is let finish first.
    // A socket registered by the worker is shut down so that a blocked
    // receive returns at once.
    void cancel();

    // Worker side.
    bool isCancelled() const;
    // Runs write unless the worker was cancelled, then clears the running
    // flag (release). Returns false when cancelled.
    bool publish(const std::function<void()>& write);
    // Clears the running flag when the work ended without publishing.
    void finishRun();
    // Registers the connected socket; false (and the socket shut down) when
    // the worker was cancelled meanwhile.
    bool attachSocket(int socket);
    void detachSocket();

private:
    enum State { IDLE, RUNNING, PUBLISHING, DONE, CANCELLED };
    std::atomic<int> state_{IDLE};
    std::mutex socketLock_;
    int socket_ = -1;
};
