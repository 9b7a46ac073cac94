// How the command layer's last error turns into the status of an update step.
#pragma once

// Controller errors that the program treats as success.
constexpr int CONTROLLER_CODE_ACCEPTED_A = 31;
constexpr int CONTROLLER_CODE_ACCEPTED_B = 148;

// The status for a command-layer or controller error code (0 for success).
int mapCommandError(int code);
