// The program from its first instruction to its exit status: what the entry
// point does, callable by a test in a child process, so that the test meets
// the start-up the binary has and not a copy of it.
#pragma once

// Ignores SIGXFSZ, keeps the process's memory private, blocks the termination signals before
// any thread exists, creates the application object and its signal thread,
// runs the phases and ends the process with the exit status of their outcome.
[[noreturn]] void runProgram(int argc, char** argv);
