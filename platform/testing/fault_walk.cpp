/*
 * Turns one clean run of a scenario into a list of file faults and repeats the scenario once for
 * each. Both kinds of run build their own FaultInjectingFileServices, so call counts start from
 * zero. The clean counts pass through PlanFaultWalk, and Arm puts one planned fault in force just
 * before its run. A fault is addressed by operation and call number, so the scenario must make the
 * same calls every time for it to land where planned.
 */
#include "platform/testing/fault_walk.h"

#include "platform/testing/walk_driver.h"

namespace platform::testing {

CallCounts CountCalls(const FaultInjectingFileServices& cleanRun) {
    CallCounts counts{};
    for (int i = 0; i < kOpCount; ++i) counts[i] = cleanRun.Calls(static_cast<Op>(i));
    return counts;
}

CallCounts WalkFileFaults(const std::function<void()>& setup, const WalkStep& run) {
    return platform::testing::WalkWithDriver<CallCounts, PlannedFault>(
        setup,
        [&] {
            FaultInjectingFileServices files;
            ScopedFileServices use(files);
            // The null fault tells the step that this is the clean run, where success is expected.
            run(files, nullptr);
            return CountCalls(files);
        },
        PlanFaultWalk,
        [&](const PlannedFault& fault) {
            FaultInjectingFileServices files;
            ScopedFileServices use(files);
            Arm(files, fault);
            run(files, &fault);
        });
}

std::vector<PlannedFault> PlanFaultWalk(const CallCounts& counts) {
    std::vector<PlannedFault> plan;
    for (int i = 0; i < kOpCount; ++i) {
        const auto op = static_cast<Op>(i);
        // One Open yields 2 faults, one Read 4 and one Write 6, so Open 1 and Write 2 plan 2 + 12
        // = 14. An operation the clean run did not call gets none.
        for (int nth = 1; nth <= counts[i]; ++nth) {
            for (bool persistent : {false, true}) {
                plan.push_back({op, nth, FaultKind::Fail, FileError::Io, persistent});
                if (op == Op::Read) {
                    plan.push_back({op, nth, FaultKind::Short, FileError::Io, persistent});
                }
                if (op == Op::Write) {
                    plan.push_back({op, nth, FaultKind::Fail, FileError::DiskFull, persistent});
                    plan.push_back({op, nth, FaultKind::Short, FileError::DiskFull, persistent});
                }
            }
        }
    }
    return plan;
}

void Arm(FaultInjectingFileServices& files, const PlannedFault& fault) {
    // Inject counts from now on, so this must come before the run's first call.
    files.ClearFaults();
    files.Inject(fault.op, fault.nth, fault.kind, fault.error, fault.persistent);
}

std::string Describe(const CallCounts& counts) {
    std::string text;
    for (int i = 0; i < kOpCount; ++i) {
        if (counts[i] == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::string(OpName(static_cast<Op>(i))) + " " + std::to_string(counts[i]);
    }
    return text;
}

std::string Describe(const PlannedFault& fault) {
    std::string text = std::string(OpName(fault.op)) + " #" + std::to_string(fault.nth);
    text += fault.kind == FaultKind::Short ? " short" : " failed";
    text += " (" + std::string(DescribeError(fault.error)) + ")";
    text += fault.persistent ? ", from then on" : ", once";
    return text;
}

// With dieAt 0 the program runs through and its total comes back; otherwise reaching that call
// ends the process inside program().
int RunCountingFileCalls(int dieAt, const std::function<void()>& program) {
    FaultInjectingFileServices files;
    files.DieAtCall(dieAt);
    ScopedFileServices use(files);
    program();
    return files.TotalCalls();
}

}  // namespace platform::testing
