/*
 * Chooses the injected fault for a request by numbering the requests that match each fault and
 * comparing that number with the fault's window. The counters last as long as the plan, and mutex_
 * guards them because requests may arrive on several threads.
 */
#include "sim/FaultPlan.h"

namespace {

bool phaseMatches(FaultPhase phase, bool afterReboot)
{
    switch (phase) {
    case FaultPhase::BeforeReboot:
        return !afterReboot;
    case FaultPhase::AfterReboot:
        return afterReboot;
    case FaultPhase::Any:
        break;
    }
    return true;
}

} // namespace

FaultPlan::FaultPlan(std::vector<FaultSpec> faults)
{
    for (FaultSpec& f : faults)
        entries_.push_back({std::move(f), 0});
}

// The returned pointer leads into entries_, which is filled only by the constructor, so it stays
// valid as long as the plan does.
const FaultSpec* FaultPlan::onRequest(const std::string& operation, int bay, bool afterReboot)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const FaultSpec* fired = nullptr;
    for (Entry& e : entries_) {
        const FaultSpec& f = e.spec;
        if ((f.operation != "*" && f.operation != operation) || (f.bay != 0 && f.bay != bay) ||
            !phaseMatches(f.phase, afterReboot))
            continue;
        // The loop goes on after a hit, so that later faults count this request too. With
        // occurrence 3 and count 2 a fault fires on its 3rd and 4th match; with count 0 it fires
        // from the 3rd on.
        const long long n = ++e.seen;
        const bool inWindow = n >= f.occurrence && (f.count == 0 || n < static_cast<long long>(f.occurrence) + f.count);
        if (inWindow && fired == nullptr)
            fired = &f;
    }
    return fired;
}
