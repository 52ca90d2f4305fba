/*
 * Lists which allocations to refuse, run by run, and words each one for messages.
 */
#include "platform/testing/allocation_walk_plan.h"

namespace platform::testing {

std::vector<AllocationFault> PlanAllocationWalk(int allocations) {
    std::vector<AllocationFault> plan;
    // A count of 2 gives #1 once, #1 onward, #2 once, #2 onward; zero gives none.
    for (int nth = 1; nth <= allocations; ++nth) {
        plan.push_back({nth, false});
        plan.push_back({nth, true});
    }
    return plan;
}

std::string Describe(const AllocationFault& fault) {
    return "allocation #" + std::to_string(fault.nth) +
           (fault.persistent ? " refused, and every later one" : " refused once");
}

}  // namespace platform::testing
