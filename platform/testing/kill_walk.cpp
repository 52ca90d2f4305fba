/*
 * Counts the steps of a clean run in a child process, then kills a fresh child at each step in
 * turn. The clean child's result becomes the plan, so 3 steps give kills at 1, 2 and 3.
 */
#include "platform/testing/kill_walk.h"

#include "platform/testing/child_process.h"
#include "platform/testing/walk_driver.h"

namespace platform::testing {

KillWalkCounts WalkKills(const std::function<void()>& setup,
                         const std::function<int(int dieAt)>& run,
                         const std::function<void(int step)>& afterKill,
                         const std::function<void(int step)>& afterNextRun) {
    KillWalkCounts counts;
    WalkWithDriver<int, int>(
        setup,
        [&] {
            ChildOutcome clean = RunInChild([&] { return run(0); });
            // A clean child that did not finish counts as 0 steps, which leaves the plan empty.
            return clean.finished ? clean.value : 0;
        },
        [](const int& steps) {
            std::vector<int> plan;
            for (int step = 1; step <= steps; ++step) plan.push_back(step);
            return plan;
        },
        [&](const int& step) {
            ++counts.steps;
            // A replaying child (Windows) only counts the calls; the checks
            // belong to the parent, whose directories they are.
            bool checks = !ReplayingCall();
            ChildOutcome killed = RunInChild([&] { return run(step); });
            // Children that end any other way are not counted, so killed below steps shows a
            // planned death was missed.
            if (!killed.finished && killed.exitStatus == kDiedAtStepStatus) ++counts.killed;
            if (checks) afterKill(step);
            // No setup runs in between: this run starts from what the death left.
            RunInChild([&] { return run(0); });
            if (checks) afterNextRun(step);
        },
        [] { return !ReplayingCall(); });
    return counts;
}

}  // namespace platform::testing
