// Running code in a child process, so that it can end as a killed program
// does: at once, with nothing flushed, closed or cleaned up.
#pragma once

#include <functional>

namespace platform::testing {

// False where the platform offers no way to run a copy of this process.
bool ChildProcessesAvailable();

struct ChildOutcome {
    bool finished = false;  // `body` returned, and `value` is what it returned
    int value = 0;
    int exitStatus = -1;  // -1 unless the child exited normally
};

// Runs `body` in a copy of this process and waits for it to end.
ChildOutcome RunInChild(const std::function<int()>& body);

}  // namespace platform::testing
