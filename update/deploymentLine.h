// Machine-readable progress lines read by the deployment manager.
#pragma once

#include <string>

// Prints "i cv <tag>" and a newline on standard output and flushes.
void printDeploymentLine(const std::string& tag);
