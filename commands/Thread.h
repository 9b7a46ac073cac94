// Base of every worker: one piece of work on a detached thread of its own,
// started once, never joined, watched by its owner through the running flag.
//
// The thread does not run on this object: start() asks the derived class for
// its work as a closure that owns (by value or shared pointer) all it
// touches, so the owner may delete the worker right after cancel() while the
// thread winds down on its own. Cancellation is a token plus a socket
// shutdown (cvWorkerControl), never a platform thread cancellation, which
// could stop a thread inside a library lock.
#pragma once

#include <functional>
#include <memory>

#include "commands/WorkerControl.h"

class cvThread {
public:
    using Work = std::function<void(cvWorkerControl&)>;

    cvThread();
    virtual ~cvThread();
    cvThread(const cvThread&) = delete;
    cvThread& operator=(const cvThread&) = delete;

    // 1 when a thread was started, 0 when the worker already runs, -1 when
    // the system refused to create the thread.
    int start();
    bool isRunning() const;
    void cancel();
    // Blocks until the running flag clears, looking once a second.
    int waitUntilDone();

protected:
    // Called on the owner's thread by start(); the closure runs on the new
    // thread. The base work does nothing.
    virtual Work work();

private:
    std::shared_ptr<cvWorkerControl> control_;
};
