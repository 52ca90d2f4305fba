/*
 * Runs a scenario once to count its allocations, then once per planned refusal, tallying the
 * outcomes.
 */
#include "datafile/testing/allocation_walk.h"

#include <gtest/gtest.h>

#include "datafile/testing/layer_allocation_failure.h"
#include "platform/testing/allocation_walk_plan.h"
#include "platform/testing/walk_driver.h"

namespace datafile::testing {

platform::testing::WalkTally WalkAllocationFailures(const std::function<void()>& setup,
                                                    const WalkRun& run, const WalkCheck& check) {
    using platform::ScopedFileServices;
    using platform::testing::AllocationFault;
    using platform::testing::FaultInjectingFileServices;

    platform::testing::WalkTally tally;
    platform::testing::WalkWithDriver<int, AllocationFault>(
        setup,
        [&] {
            FaultInjectingFileServices files;
            ScopedFileServices use(files);
            // Declared just before the run, as in the refusing pass below, so that both number the
            // allocations from the same point.
            LayerAllocationFailure counting;
            run(files);
            return counting.Allocations();
        },
        platform::testing::PlanAllocationWalk,
        [&](const AllocationFault& fault) {
            SCOPED_TRACE(platform::testing::Describe(fault));
            FaultInjectingFileServices files;
            ScopedFileServices use(files);
            std::string outcome;
            {
                // This scope ends before the check, so the refusal cannot hit allocations that the
                // check makes; the outcome is declared outside to outlive it.
                LayerAllocationFailure refusing;
                refusing.Refuse(fault.nth, fault.persistent);
                outcome = run(files);
                // A run that never reaches its planned refusal has tested nothing, so it fails
                // here.
                EXPECT_GE(refusing.Refused(), 1);
            }
            ++tally[outcome];
            check(files, outcome);
        });
    return tally;
}

}  // namespace datafile::testing
