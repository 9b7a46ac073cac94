/*
 * Writes log lines to standard error under one lock, so threads cannot interleave.
 */
#include "sim/EmuLog.h"

#include <cstdio>
#include <mutex>

void emuLog(const std::string& line)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::fprintf(stderr, "cvemu: %s\n", line.c_str());
    std::fflush(stderr);
}
