/*
 * Decides between a worker and its owner by atomic moves out of RUNNING: to PUBLISHING and DONE by
 * the worker, or to CANCELLED by the owner. Whichever exchange succeeds first wins, so results are
 * either written completely or not at all. The mutex guards only the socket number.
 */
#include "commands/WorkerControl.h"

#include <sched.h>
#include <sys/socket.h>

void cvWorkerControl::markStarted()
{
    state_.store(RUNNING, std::memory_order_release);
}

void cvWorkerControl::markNotStarted()
{
    state_.store(IDLE, std::memory_order_release);
}

bool cvWorkerControl::isRunning() const
{
    const int state = state_.load(std::memory_order_acquire);
    return state == RUNNING || state == PUBLISHING;
}

bool cvWorkerControl::isCancelled() const
{
    return state_.load(std::memory_order_acquire) == CANCELLED;
}

void cvWorkerControl::cancel()
{
    for (;;) {
        // A failed exchange stores the state it found here, so the expected value is set anew on
        // each turn.
        int state = RUNNING;
        if (state_.compare_exchange_strong(state, CANCELLED, std::memory_order_acq_rel))
            break;
        if (state != PUBLISHING)
            break;
        // A publish copies a few records; wait for it rather than let it
        // write into records the owner is about to free.
        sched_yield();
    }
    std::lock_guard<std::mutex> hold(socketLock_);
    // State is set before the lock is taken, so either this sees the attached socket or
    // attachSocket sees the cancellation. A run that ended normally keeps its socket untouched.
    if (socket_ >= 0 && isCancelled())
        shutdown(socket_, SHUT_RDWR);
}

bool cvWorkerControl::publish(const std::function<void()>& write)
{
    int state = RUNNING;
    if (!state_.compare_exchange_strong(state, PUBLISHING, std::memory_order_acq_rel))
        return false;
    write();
    state_.store(DONE, std::memory_order_release);
    return true;
}

void cvWorkerControl::finishRun()
{
    int state = RUNNING;
    // Does nothing after a publish or a cancel, so CANCELLED is not overwritten.
    state_.compare_exchange_strong(state, DONE, std::memory_order_acq_rel);
}

bool cvWorkerControl::attachSocket(int socket)
{
    std::lock_guard<std::mutex> hold(socketLock_);
    if (isCancelled()) {
        shutdown(socket, SHUT_RDWR);
        return false;
    }
    socket_ = socket;
    return true;
}

void cvWorkerControl::detachSocket()
{
    std::lock_guard<std::mutex> hold(socketLock_);
    socket_ = -1;
}
