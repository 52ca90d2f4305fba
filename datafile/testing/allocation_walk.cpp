#include "datafile/testing/allocation_walk.h"

#include <gtest/gtest.h>

#include "datafile/testing/layer_allocation_failure.h"
#include "platform/testing/allocation_walk_plan.h"
#include "platform/testing/scoped_temp_dir.h"

namespace datafile::testing {

platform::testing::WalkTally WalkAllocationFailures(const std::function<void()>& setup,
                                                    const WalkRun& run, const WalkCheck& check) {
    using platform::ScopedFileServices;
    using platform::testing::FaultInjectingFileServices;
    using platform::testing::ScopedTempDir;

    int allocations = 0;
    {
        ScopedTempDir dir;
        setup();
        FaultInjectingFileServices files;
        ScopedFileServices use(files);
        LayerAllocationFailure counting;
        run(files);
        allocations = counting.Allocations();
    }
    platform::testing::WalkTally tally;
    for (const auto& fault : platform::testing::PlanAllocationWalk(allocations)) {
        SCOPED_TRACE(platform::testing::Describe(fault));
        ScopedTempDir dir;
        setup();
        FaultInjectingFileServices files;
        ScopedFileServices use(files);
        std::string outcome;
        {
            LayerAllocationFailure refusing;
            refusing.Refuse(fault.nth, fault.persistent);
            outcome = run(files);
            EXPECT_GE(refusing.Refused(), 1);
        }
        ++tally[outcome];
        check(files, outcome);
    }
    return tally;
}

}  // namespace datafile::testing
