// The one shape of every walk (file faults, refused allocations, kills): a
// clean run of the scenario, in a fresh working directory prepared by
// `setup`, counts what there is to walk; `plan` turns the counts into faults;
// then every fault gets a fresh directory of its own, `setup` again, and
// `walkOne(fault)`, which runs the scenario with that fault in force and
// checks what the run left. `fresh()`, when given, tells whether the next
// run needs the directory and `setup` at all (a replaying child process, see
// child_process.h, runs neither). Gives the counts.
#pragma once

#include <functional>
#include <vector>

#include "platform/testing/scoped_temp_dir.h"

namespace platform::testing {

template <class Counts, class Fault>
Counts WalkWithDriver(
    const std::function<void()>& setup, const std::function<Counts()>& countClean,
    const std::function<std::vector<Fault>(const Counts&)>& plan,
    const std::function<void(const Fault&)>& walkOne,
    const std::function<bool()>& fresh = [] { return true; }) {
    Counts counts{};
    if (fresh()) {
        ScopedTempDir dir;
        setup();
        counts = countClean();
    } else {
        counts = countClean();
    }
    for (const Fault& fault : plan(counts)) {
        if (fresh()) {
            ScopedTempDir dir;
            setup();
            walkOne(fault);
        } else {
            walkOne(fault);
        }
    }
    return counts;
}

}  // namespace platform::testing
