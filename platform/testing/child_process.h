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

// Runs `body` in a copy of this process and waits for it to end. Where the
// platform cannot copy a process (Windows), the test executable is started
// again on the current test, which it replays up to this call, each earlier
// call giving back what it gave the parent; `body` then runs in the
// parent's working directory.
ChildOutcome RunInChild(const std::function<int()>& body);

// True in such a replaying child while the next RunInChild is one it only
// replays: the work around that call (a fresh directory, its checks) may be
// skipped. Always false where processes are copied.
bool ReplayingCall();

}  // namespace platform::testing
