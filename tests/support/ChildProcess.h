// Runs a piece of a test in a forked child whose standard output is a pipe,
// for code that ends the process itself (the signal handling does).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

struct ChildEnding {
    int exitStatus = -1; // -1: the child did not exit normally
    std::string output;
};

// The child runs body and must end the process itself; 99 when body returns.
inline ChildEnding runInChild(const std::function<void()>& body)
{
    ChildEnding ending;
    int out[2];
    if (pipe(out) != 0)
        return ending;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        body();
        _exit(99);
    }
    close(out[1]);
    char buffer[512];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        ending.output.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ending.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ending;
}
