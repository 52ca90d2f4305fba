// Kill walks over whole raw2tga runs: a run in a child process dies at each
// call of the file services in turn, as a kill at that moment
// would end it. Whatever the moment, the source and an old destination are
// either as they were or completely replaced by the TGA, and the next clean
// run leaves nothing of the killed one behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "heightconv/convert/raw_to_tga.h"
#include "heightconv/raw2tga/raw2tga_command.h"
#include "heightconv/system/testing/fault_walk.h"
#include "platform/testing/child_process.h"
#include "platform/testing/kill_walk.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace heightconv::testing {
namespace {

using platform::testing::ListTree;
using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

// 1024 x 1024 samples and a few to skip: the TGA goes out in two writes.
std::string SourceBytes() {
    std::string bytes(1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 1024);
    return bytes;
}

// What a clean conversion of `source` writes, worked out in a directory of its own.
std::string ConvertedBytes(const std::string& source) {
    ScopedTempDir dir;
    WriteFileBytes("in.raw", source);
    EXPECT_TRUE(ConvertRawToTga("in.raw", "out.tga", 1024, 1024));
    return ReadFileBytes("out.tga");
}

struct Scenario {
    const char* name;
    const char* dest;
    std::vector<std::string> tree;  // everything there after a clean run
};

TEST(Raw2TgaKillWalk, KilledAtEveryStepTheOldFileOrTheWholeTgaRemains) {
    if (!platform::testing::ChildProcessesAvailable()) GTEST_SKIP() << "no child processes";
    const std::string source = SourceBytes();
    const std::string tga = ConvertedBytes(source);
    const std::string tgaOfTga = ConvertedBytes(tga);
    const std::string oldDest = "an old TGA of the user's";
    const Scenario scenarios[] = {
        {"destination is the source", "map.raw", {"map.raw"}},
        {"separate old destination", "old.tga", {"map.raw", "old.tga"}},
        {"new destination", "new.tga", {"map.raw", "new.tga"}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        const bool inPlace = std::string(scenario.dest) == "map.raw";
        const bool fresh = std::string(scenario.dest) == "new.tga";
        const auto setup = [&] {
            WriteFileBytes("map.raw", source);
            if (!inPlace && !fresh) WriteFileBytes(scenario.dest, oldDest);
        };
        const auto run = [&](int dieAt) {
            return system::testing::RunCountingFileCalls(dieAt, [&] {
                char program[] = "raw2tga";
                char sourceArg[] = "map.raw";
                std::string destArg = scenario.dest;
                char width[] = "1024";
                char height[] = "1024";
                char* argv[] = {program, sourceArg, destArg.data(), width, height, nullptr};
                RunRaw2Tga(5, argv);
            });
        };
        const auto counts = platform::testing::WalkKills(
            setup, run,
            [&](int step) {
                SCOPED_TRACE("killed at step " + std::to_string(step));
                // A killed run leaves nothing of its own: the old file or
                // the whole TGA, and no new file that is not complete.
                const std::vector<std::string> tree = ListTree(".");
                if (fresh && tree == std::vector<std::string>{"map.raw"}) return;
                EXPECT_EQ(tree, scenario.tree);
                const std::string dest = ReadFileBytes(scenario.dest);
                EXPECT_TRUE(dest == (inPlace ? source : oldDest) || dest == tga);
                if (!inPlace) {
                    EXPECT_EQ(ReadFileBytes("map.raw"), source);
                }
            },
            [&](int step) {
                SCOPED_TRACE("clean run after the kill at step " + std::to_string(step));
                const std::string dest = ReadFileBytes(scenario.dest);
                EXPECT_TRUE(dest == tga || (inPlace && dest == tgaOfTga));
                EXPECT_EQ(ListTree("."), scenario.tree);
            });
        EXPECT_GT(counts.steps, 0);
        EXPECT_EQ(counts.killed, counts.steps);
        std::printf(
            "kill walk, raw2tga, %s: %d runs killed, one at each step, %d died as planned\n",
            scenario.name, counts.steps, counts.killed);
    }
}

}  // namespace
}  // namespace heightconv::testing
