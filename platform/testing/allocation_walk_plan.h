// Allocation walks: run a scenario once while counting its allocations, then
// once more per planned refusal, so that every allocation it makes is refused
// in turn, alone and together with every later one.
#pragma once

#include <string>
#include <vector>

namespace platform::testing {

struct AllocationFault {
    int nth;  // 1-based allocation
    bool persistent;
};

// For each of `allocations`: a refusal of that allocation alone, and one of it
// and every later one.
std::vector<AllocationFault> PlanAllocationWalk(int allocations);
// Such as "allocation #3 refused once".
std::string Describe(const AllocationFault& fault);

}  // namespace platform::testing
