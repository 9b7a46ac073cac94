// Decides, request by request, which injected fault (if any) answers it.
#pragma once

#include "sim/Scenario.h"

#include <mutex>
#include <string>
#include <vector>

class FaultPlan {
public:
    explicit FaultPlan(std::vector<FaultSpec> faults);

    // Counts the request against every fault that matches it and returns the
    // first fault that fires, or nullptr. `bay` is the request's bayNumber
    // (0 when it has none); `afterReboot` whether the Active has rebooted.
    const FaultSpec* onRequest(const std::string& operation, int bay, bool afterReboot);

private:
    struct Entry {
        FaultSpec spec;
        long long seen = 0;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};
