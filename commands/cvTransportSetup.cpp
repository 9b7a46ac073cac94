/*
 * pthread_once runs the signal set-up a single time and holds concurrent callers until it is done.
 */
#include "commands/cvTransportSetup.h"

#include <pthread.h>
#include <signal.h>

namespace {

pthread_once_t transportOnce = PTHREAD_ONCE_INIT;

void prepareOnce()
{
    signal(SIGPIPE, SIG_IGN);
}

} // namespace

void prepareTransport()
{
    pthread_once(&transportOnce, prepareOnce);
}
