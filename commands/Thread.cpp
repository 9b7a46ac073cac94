#include "commands/Thread.h"

#include <pthread.h>

#include "commands/Sleep.h"

namespace {

struct Launch {
    std::shared_ptr<cvWorkerControl> control;
    cvThread::Work work;
};

void* threadEntry(void* argument)
{
    std::unique_ptr<Launch> launch(static_cast<Launch*>(argument));
    if (launch->work)
        launch->work(*launch->control);
    launch->control->finishRun();
    return nullptr;
}

} // namespace

cvThread::cvThread() : control_(std::make_shared<cvWorkerControl>()) {}

cvThread::~cvThread()
{
    cancel();
}

cvThread::Work cvThread::work()
{
    return Work();
}

int cvThread::start()
{
    if (isRunning())
        return 0;
    // A fresh control per start, so a thread left over from an earlier,
    // cancelled start can never publish into this one.
    control_ = std::make_shared<cvWorkerControl>();
    // Set before the thread exists: a thread that finishes at once then
    // leaves the flag cleared.
    control_->markStarted();
    auto launch = std::make_unique<Launch>();
    launch->control = control_;
    launch->work = work();

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        control_->markNotStarted();
        return -1;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t handle;
    const int created = pthread_create(&handle, &attributes, threadEntry, launch.get());
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        control_->markNotStarted();
        return -1;
    }
    launch.release(); // the thread owns it now
    return 1;
}

bool cvThread::isRunning() const
{
    return control_->isRunning();
}

void cvThread::cancel()
{
    control_->cancel();
}

int cvThread::waitUntilDone()
{
    while (isRunning())
        sleepMilliseconds(1000);
    return 0;
}
