// The memory of the running program holds the password and the session key.
#pragma once

// Marks the process not dumpable: no core file, and no reading of its memory
// by a tracer without the privilege to trace any process. False on failure.
bool keepMemoryPrivate();
