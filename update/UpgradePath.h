// The result of reading the firmware image and of planning intermediate steps.
#pragma once

#include <string>

constexpr int MAX_INTERMEDIATE_STEPS = 6;

struct IntermediateStep {
    int version = 0;
    std::string fileName;
    bool present = false;
};

struct UpgradePath {
    std::string message; // empty after success, else the text to report
    int status = 0;
    int imageVersionCode = 0;
    int stepCount = 0;
    int missingCount = 0;
    std::string archivesDirectory;
    IntermediateStep steps[MAX_INTERMEDIATE_STEPS];
};
