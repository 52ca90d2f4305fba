#include "platform/testing/kill_walk.h"

#include "platform/testing/child_process.h"
#include "platform/testing/scoped_temp_dir.h"

namespace platform::testing {

KillWalkCounts WalkKills(const std::function<void()>& setup,
                         const std::function<int(int dieAt)>& run,
                         const std::function<void(int step)>& afterKill,
                         const std::function<void(int step)>& afterNextRun) {
    KillWalkCounts counts;
    {
        ScopedTempDir dir;
        setup();
        ChildOutcome clean = RunInChild([&] { return run(0); });
        if (!clean.finished) return counts;
        counts.steps = clean.value;
    }
    for (int step = 1; step <= counts.steps; ++step) {
        ScopedTempDir dir;
        setup();
        ChildOutcome killed = RunInChild([&] { return run(step); });
        if (!killed.finished && killed.exitStatus == kDiedAtStepStatus) ++counts.killed;
        afterKill(step);
        RunInChild([&] { return run(0); });
        afterNextRun(step);
    }
    return counts;
}

}  // namespace platform::testing
