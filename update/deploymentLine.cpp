#include "update/deploymentLine.h"

#include <cstdio>

void printDeploymentLine(const std::string& tag) {
    const std::string line = "i cv " + tag + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}
