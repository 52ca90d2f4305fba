// Fault walks: run a scenario once without faults to count the calls it makes
// of every file operation, then once more per planned fault, so that every
// call the scenario makes is failed in turn.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "heightconv/system/testing/fault_injecting_file_services.h"

namespace heightconv::system::testing {

struct PlannedFault {
    Op op;
    int nth;  // 1-based call of `op`
    FaultKind kind;
    FileError error;
    bool persistent;  // every later call of `op` fails too
};

// Calls of each operation, taken from an injector after a clean run.
using CallCounts = std::array<int, kOpCount>;
CallCounts CountCalls(const FaultInjectingFileServices& cleanRun);

// For every call counted: a failure of that call alone and one from it on;
// for Read a short read as well; for Write a short write and a failure, both
// reported as a full disk.
std::vector<PlannedFault> PlanFaultWalk(const CallCounts& counts);

void Arm(FaultInjectingFileServices& files, const PlannedFault& fault);
// The calls counted, such as "Open 2, Size 1, Read 1".
std::string Describe(const CallCounts& counts);
// Such as "Write #2 short (disk full), once".
std::string Describe(const PlannedFault& fault);

// The whole walk: for the clean run and then for every planned fault, a fresh
// working directory prepared by `setup` and a fresh injector, armed with the
// fault, through which `run` runs the scenario (`fault` is null on the clean
// run). Gives the counts of the clean run.
using WalkStep = std::function<void(FaultInjectingFileServices& files, const PlannedFault* fault)>;
CallCounts WalkFileFaults(const std::function<void()>& setup, const WalkStep& run);

// A `run` of a kill walk (platform/testing/kill_walk.h) for programs on the
// file services: `program` runs with every call of the file services counted
// as a step, dying at call `dieAt`.
int RunCountingFileCalls(int dieAt, const std::function<void()>& program);

}  // namespace heightconv::system::testing
