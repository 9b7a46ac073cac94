// How the command layer's last error turns into the status of an update step.
#pragma once

// Controller errors 31 and 148 do not stop the update: they count as success.
inline bool isAcceptedControllerCode(int code)
{
    return code == 31 || code == 148;
}

// The status for a command-layer or controller error code (0 for success).
int mapCommandError(int code);
