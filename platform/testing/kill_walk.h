// Kill walks: a program's whole run is counted once, step by step, and then
// run again in a child process once per step, the child dying at that step as
// a killed program would. After every death the caller checks what the files
// are like, then a clean run follows and the caller checks again.
#pragma once

#include <functional>

namespace platform::testing {

// Exit status of a run that died at its step, as a kill would end it.
inline constexpr int kDiedAtStepStatus = 86;

struct KillWalkCounts {
    int steps = 0;   // steps of a clean run: runs killed
    int killed = 0;  // children that died at their step, as planned
};

// `run(dieAt)` runs the program once in the working directory and returns the
// steps it made, dying at step `dieAt` (1-based; never when 0). Each run gets
// a fresh working directory prepared by `setup`. `afterKill(step)` sees the
// directory as the death left it, `afterNextRun(step)` as a clean run left it.
KillWalkCounts WalkKills(const std::function<void()>& setup,
                         const std::function<int(int dieAt)>& run,
                         const std::function<void(int step)>& afterKill,
                         const std::function<void(int step)>& afterNextRun);

}  // namespace platform::testing
