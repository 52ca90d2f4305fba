#include "platform/testing/kill_walk.h"

#include "platform/testing/child_process.h"
#include "platform/testing/scoped_temp_dir.h"

namespace platform::testing {

KillWalkCounts WalkKills(const std::function<void()>& setup,
                         const std::function<int(int dieAt)>& run,
                         const std::function<void(int step)>& afterKill,
                         const std::function<void(int step)>& afterNextRun) {
    KillWalkCounts counts;
    ChildOutcome clean;
    if (ReplayingCall()) {
        clean = RunInChild([&] { return run(0); });
    } else {
        ScopedTempDir dir;
        setup();
        clean = RunInChild([&] { return run(0); });
    }
    if (!clean.finished) return counts;
    counts.steps = clean.value;
    for (int step = 1; step <= counts.steps; ++step) {
        ChildOutcome killed;
        if (ReplayingCall()) {
            // Only the calls count here: their directories are the parent's.
            killed = RunInChild([&] { return run(step); });
            RunInChild([&] { return run(0); });
        } else {
            ScopedTempDir dir;
            setup();
            killed = RunInChild([&] { return run(step); });
            afterKill(step);
            RunInChild([&] { return run(0); });
            afterNextRun(step);
        }
        if (!killed.finished && killed.exitStatus == kDiedAtStepStatus) ++counts.killed;
    }
    return counts;
}

}  // namespace platform::testing
