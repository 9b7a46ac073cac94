/*
 * Runs the signal and OpenSSL set-up once; callers arriving during that first run wait until it
 * has finished.
 */
#include "commands/TransportSetup.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>

namespace {

pthread_once_t transportOnce = PTHREAD_ONCE_INIT;

void prepareOnce()
{
    signal(SIGPIPE, SIG_IGN);
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

} // namespace

void prepareTransport()
{
    pthread_once(&transportOnce, prepareOnce);
}
