#include "app/StartUp.h"

#include <csignal>
#include <cstdlib>
#include <new>

#include "app/Application.h"
#include "app/Console.h"
#include "app/ProcessMemory.h"
#include "app/Signals.h"
#include "app/Texts.h"
#include "base/Status.h"

namespace {

cvUpgrade* createApplication()
{
    try {
        return new cvUpgrade;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

void runProgram(int argc, char** argv)
{
    // A file size limit then fails the write that reaches it (status 4167 or 4168) instead of killing the run
    // without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    // Before the password can be read. Failure leaves the process as any other, so the run goes on.
    keepMemoryPrivate();
    // Before any thread exists, so that every later thread has the signals blocked.
    const bool blocked = blockTerminationSignals();
    // Lives until the process ends; every path ends in exit.
    cvUpgrade* app = createApplication();
    if (!blocked || app == nullptr || !startSignalThread(*app)) {
        printText(std::string(cvText::NO_MEMORY_STARTUP) + "\n");
        std::exit(exitStatusFor(STATUS_OTHER_FAILURE));
    }
    std::exit(exitStatusFor(runSequence(*app, argc, argv)));
}
