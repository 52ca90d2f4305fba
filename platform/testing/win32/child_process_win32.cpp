// Windows cannot copy a running process; the walks that need one skip.
#include "platform/testing/child_process.h"

namespace platform::testing {

bool ChildProcessesAvailable() { return false; }

ChildOutcome RunInChild(const std::function<int()>&) { return {}; }

}  // namespace platform::testing
