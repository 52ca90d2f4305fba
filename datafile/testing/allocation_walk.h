// The allocation walk over the data file layer: a clean run counts the layer's
// allocations, then the scenario runs once per planned refusal, each in a
// fresh working directory prepared by `setup`, through a fresh injector.
// `run` gives the run's outcome while the refusal is in force; `check`, called
// once it is lifted, checks what the run left. Gives how often each outcome
// came up. The executable must link the nothrow_new_failure library.
#pragma once

#include <functional>
#include <string>

#include "platform/testing/fault_injecting_file_services.h"
#include "platform/testing/walk_tally.h"

namespace datafile::testing {

using WalkRun = std::function<std::string(platform::testing::FaultInjectingFileServices&)>;
using WalkCheck =
    std::function<void(platform::testing::FaultInjectingFileServices&, const std::string& outcome)>;

platform::testing::WalkTally WalkAllocationFailures(const std::function<void()>& setup,
                                                    const WalkRun& run, const WalkCheck& check);

}  // namespace datafile::testing
