// Kill walks over whole KESTRAM runs: a run in a child process dies at each
// call of the file services in turn, as a kill at that moment would end it.
// Whatever the moment, every file the user had is either as it was or
// completely replaced, and the next clean run leaves no temporary behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/fault_walk.h"
#include "platform/testing/kill_walk.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"
#include "propsmover/props_mover.h"

namespace propsmover::testing {
namespace {

using platform::testing::ListTree;
using platform::testing::ReadFileBytes;
using platform::testing::TemporariesLeft;
using platform::testing::WriteFileBytes;

// The user's own files, under every name a replacement has ever written under;
// "qel_out.prp.~0" is the input of one scenario.
const std::vector<std::string> kLookalikes = {"qel_out.prp.~1", "qel_out.prp.~3",
                                              "qel_out.prp.~7-1", ".~lt0000000000zz"};

void WriteLookalikes() {
    for (const std::string& name : kLookalikes) WriteFileBytes(name, name);
}

const std::string kInput =
    "\tProp\r\n1\r\n2\r\n3\r\n4\r\n5\r\n\t\t10\r\n7\r\n\t\t20\r\n" + std::string(300, 'x');
const std::string kMoved =
    "\tProp\r\n1\r\n2\r\n3\r\n4\r\n5\r\n\t\t11.500000\r\n7\r\n\t\t18.000000\r\n" +
    std::string(255, 'x') + "\r\n" + std::string(45, 'x') + "\r\n";
// kMoved moved once more: its line of 255 bytes and its end make a line
// that is split again, at its end.
const std::string kMovedTwice =
    "\tProp\r\n1\r\n2\r\n3\r\n4\r\n5\r\n\t\t13.000000\r\n7\r\n\t\t16.000000\r\n" +
    std::string(255, 'x') + "\r\n\r\n" + std::string(45, 'x') + "\r\n";
const std::string kOldOutput(1000, 'o');
// Stands for a file that does not exist.
const std::string kAbsent = "(absent)";

std::string ReadOrAbsent(const char* name) {
    return std::filesystem::exists(name) ? ReadFileBytes(name) : kAbsent;
}

struct Scenario {
    const char* name;
    const char* input;
    void (*setup)();
    // What the output may hold after a kill, and after the next clean run.
    std::vector<std::string> afterKill;
    std::vector<std::string> afterNextRun;
    std::vector<std::string> tree;  // everything in the directory after the next run
};

const Scenario kScenarios[] = {
    {"old output beside the input",
     "in.prp",
     [] {
         WriteFileBytes("in.prp", kInput);
         WriteFileBytes("qel_out.prp", kOldOutput);
         WriteLookalikes();
     },
     {kOldOutput, kMoved},
     {kMoved},
     {".~lt0000000000zz", "in.prp", "qel_out.prp", "qel_out.prp.~1", "qel_out.prp.~3",
      "qel_out.prp.~7-1"}},
    {"input is the output itself",
     "qel_out.prp",
     [] {
         WriteFileBytes("qel_out.prp", kInput);
         WriteLookalikes();
     },
     {kInput, kMoved},
     {kMoved, kMovedTwice},
     {".~lt0000000000zz", "qel_out.prp", "qel_out.prp.~1", "qel_out.prp.~3", "qel_out.prp.~7-1"}},
    // A run that dies after taking hold of a new output may leave it empty:
    // the user had nothing there. The input is named like an old temporary.
    {"no old output, input named like a temporary",
     "qel_out.prp.~0",
     [] {
         WriteFileBytes("qel_out.prp.~0", kInput);
         WriteLookalikes();
     },
     {kAbsent, "", kMoved},
     {kMoved},
     {".~lt0000000000zz", "qel_out.prp", "qel_out.prp.~0", "qel_out.prp.~1", "qel_out.prp.~3",
      "qel_out.prp.~7-1"}},
};

bool OneOf(const std::string& bytes, const std::vector<std::string>& allowed) {
    for (const std::string& one : allowed) {
        if (bytes == one) return true;
    }
    return false;
}

TEST(KestramKillWalk, KilledAtEveryFileCallTheOldOutputOrTheWholeMovedCopyRemains) {
    if (!platform::testing::ChildProcessesAvailable()) GTEST_SKIP() << "no child processes";
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        const auto run = [&](int dieAt) {
            return platform::testing::RunCountingFileCalls(dieAt, [&] {
                char program[] = "kestram";
                std::string input = scenario.input;
                char x[] = "1.5";
                char z[] = "-2";
                char* argv[] = {program, input.data(), x, z, nullptr};
                RunKestram(4, argv);
            });
        };
        const auto counts = platform::testing::WalkKills(
            scenario.setup, run,
            [&](int step) {
                SCOPED_TRACE("killed at call " + std::to_string(step));
                if (std::string(scenario.input) != "qel_out.prp") {
                    EXPECT_EQ(ReadFileBytes(scenario.input), kInput);
                }
                EXPECT_TRUE(OneOf(ReadOrAbsent("qel_out.prp"), scenario.afterKill));
                EXPECT_EQ(TemporariesLeft("."), std::vector<std::string>{});
                for (const std::string& name : kLookalikes) EXPECT_EQ(ReadFileBytes(name), name);
            },
            [&](int step) {
                SCOPED_TRACE("clean run after the kill at call " + std::to_string(step));
                EXPECT_TRUE(OneOf(ReadOrAbsent("qel_out.prp"), scenario.afterNextRun));
                EXPECT_EQ(ListTree("."), scenario.tree);
                if (std::string(scenario.input) != "qel_out.prp") {
                    EXPECT_EQ(ReadFileBytes(scenario.input), kInput);
                }
            });
        EXPECT_GT(counts.steps, 0);
        EXPECT_EQ(counts.killed, counts.steps);
        std::printf("kill walk, %s: %d runs killed, one at each call, %d died as planned\n",
                    scenario.name, counts.steps, counts.killed);
    }
}

}  // namespace
}  // namespace propsmover::testing
