/*
 * Checks which fault, if any, a plan picks for each request in a sequence. Every test builds a
 * plan from fault() specs, feeds it requests as pairs of operation and bay through firedCodes(),
 * and compares the codes that fired. The plan keeps its counts between calls, so the order of the
 * requests decides the result.
 */
#include "sim/FaultPlan.h"

#include <gtest/gtest.h>

namespace {

// The bay and the phase keep their defaults here; tests that filter on them set the field
// afterwards.
FaultSpec fault(const char* operation, int occurrence, int count, int code)
{
    FaultSpec f;
    f.operation = operation;
    f.occurrence = occurrence;
    f.count = count;
    f.code = code;
    return f;
}

// The code of the fault that fires on each request, 0 for none.
std::vector<int> firedCodes(FaultPlan& plan, const std::vector<std::pair<const char*, int>>& requests,
                            bool afterReboot = false)
{
    std::vector<int> codes;
    for (const auto& r : requests) {
        const FaultSpec* f = plan.onRequest(r.first, r.second, afterReboot);
        codes.push_back(f != nullptr ? f->code : 0);
    }
    return codes;
}

TEST(FaultPlan, FiresOnTheOccurrenceWindowOfItsOperation)
{
    // Occurrence 2 with count 2 covers the 2nd and 3rd getCvInfo, whatever the bay. The four
    // getCvInfo requests therefore give 0, 7, 7, 0, and the getCvId requests between them do not
    // advance that count.
    FaultPlan plan({fault("getCvInfo", 2, 2, 7), fault("getCvId", 1, 1, 8)});
    const auto codes = firedCodes(
        plan, {{"getCvInfo", 1}, {"getCvId", 0}, {"getCvInfo", 2}, {"getCvId", 0}, {"getCvInfo", 1}, {"getCvInfo", 2}});
    EXPECT_EQ(codes, (std::vector<int>{0, 8, 7, 0, 7, 0}));
}

TEST(FaultPlan, CountZeroFiresForEver)
{
    FaultPlan plan({fault("userLogIn", 2, 0, 5)});
    EXPECT_EQ(firedCodes(plan, {{"userLogIn", 0}, {"userLogIn", 0}, {"userLogIn", 0}, {"userLogIn", 0}}),
              (std::vector<int>{0, 5, 5, 5}));
}

TEST(FaultPlan, BayFilterCountsOnlyThatBay)
{
    FaultSpec onBay2 = fault("getCvStatus", 2, 1, 9);
    onBay2.bay = 2;
    FaultPlan plan({onBay2});
    // The two requests for bay 1 are not counted, so the last request is only the second for bay 2
    // and fires.
    EXPECT_EQ(firedCodes(plan, {{"getCvStatus", 2}, {"getCvStatus", 1}, {"getCvStatus", 1}, {"getCvStatus", 2}}),
              (std::vector<int>{0, 0, 0, 9}));
}

TEST(FaultPlan, PhaseCountsOnlyRequestsOfThatPhase)
{
    FaultSpec after = fault("getCvId", 1, 1, 4);
    after.phase = FaultPhase::AfterReboot;
    FaultSpec before = fault("getCvId", 2, 1, 3);
    before.phase = FaultPhase::BeforeReboot;
    FaultPlan plan({after, before});
    EXPECT_EQ(firedCodes(plan, {{"getCvId", 0}, {"getCvId", 0}}, false), (std::vector<int>{0, 3}));
    // The two earlier requests did not use up the single occurrence of the first fault, so it
    // fires on the first request after the reboot.
    EXPECT_EQ(firedCodes(plan, {{"getCvId", 0}, {"getCvId", 0}}, true), (std::vector<int>{4, 0}));
}

TEST(FaultPlan, FirstListedWinsButEveryMatchCounts)
{
    // The second fault covers requests 1 and 2 but loses the first to the wildcard. Had it not
    // counted that request, the third would give 2 and not 0.
    FaultPlan plan({fault("*", 1, 1, 1), fault("getRackName", 1, 2, 2)});
    // The wildcard takes the first request; the second fault has counted it too.
    EXPECT_EQ(firedCodes(plan, {{"getRackName", 0}, {"getRackName", 0}, {"getRackName", 0}}),
              (std::vector<int>{1, 2, 0}));
}

} // namespace
