// The threads of the test process, for tests of code that leaves worker
// threads to end on their own (a given-up exchange finishes in the background).
#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

inline int processThreadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.' ? 1 : 0;
        closedir(tasks);
    }
    return count;
}

// True once the process is back to `threads` threads, false if it is not within capMs.
inline bool threadsReturnTo(int threads, int capMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(capMs);
    while (processThreadCount() > threads) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
