// Kill walks over whole runs of every conversion of the walks' table (the
// four-argument form, a 16-bit PGM, a PNG, a crop with an offset, the reverse
// conversion, and the standard streams): a run in a child process dies at
// each call of the file services in turn, as a kill at that moment would end
// it. Whatever the moment, the source and an old destination are either as
// they were or completely replaced by the image, and the next clean run
// leaves nothing of the killed one behind.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "heightconv/system/testing/fault_walk.h"
#include "heightconv/tool/testing/conversion_jobs.h"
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

// What a clean run of `job` writes from `source`, worked out in a directory
// of its own; empty when it fails (a PNG read as a RAW of its size, say).
std::string ConvertedBytes(const ConversionJob& job, const std::string& source) {
    ScopedTempDir dir;
    WriteFileBytes(job.sourceName, source);
    std::string error;
    if (!RunConversion(job, job.destName, error)) return std::string();
    return ReadFileBytes(job.destName);
}

struct Scenario {
    const char* name;
    bool inPlace;
    bool fresh;
};

class KillWalk : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KillWalk, KilledAtEveryStepTheOldFileOrTheWholeImageRemains) {
    if (!platform::testing::ChildProcessesAvailable()) GTEST_SKIP() << "no child processes";
    const ConversionJob& job = ConversionJobs()[GetParam()];
    const std::string image = ConvertedBytes(job, job.source);
    ASSERT_FALSE(image.empty());
    // A run on a source that a killed run already replaced.
    const std::string imageOfImage = ConvertedBytes(job, image);
    const std::string oldDest = "an old image of the user's";
    const Scenario scenarios[] = {
        {"destination is the source", true, false},
        {"separate old destination", false, false},
        {"new destination", false, true},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        const std::string dest = scenario.inPlace ? job.sourceName : job.destName;
        std::vector<std::string> tree = {job.sourceName};
        if (!scenario.inPlace) tree.push_back(dest);
        const auto setup = [&] {
            WriteFileBytes(job.sourceName, job.source);
            if (!scenario.inPlace && !scenario.fresh) WriteFileBytes(dest, oldDest);
        };
        const auto run = [&](int dieAt) {
            return system::testing::RunCountingFileCalls(dieAt, [&] { RunProgram(job, dest); });
        };
        const auto counts = platform::testing::WalkKills(
            setup, run,
            [&](int step) {
                SCOPED_TRACE("killed at step " + std::to_string(step));
                // A killed run leaves nothing of its own: the old file or
                // the whole image, and no new file that is not complete.
                const std::vector<std::string> now = ListTree(".");
                if (scenario.fresh && now == std::vector<std::string>{job.sourceName}) return;
                EXPECT_EQ(now, tree);
                const std::string left = ReadFileBytes(dest);
                EXPECT_TRUE(left == (scenario.inPlace ? job.source : oldDest) || left == image);
                if (!scenario.inPlace) {
                    EXPECT_TRUE(ReadFileBytes(job.sourceName) == job.source);
                }
            },
            [&](int step) {
                SCOPED_TRACE("clean run after the kill at step " + std::to_string(step));
                const std::string left = ReadFileBytes(dest);
                EXPECT_TRUE(left == image || (scenario.inPlace && left == imageOfImage));
                EXPECT_EQ(ListTree("."), tree);
            });
        EXPECT_GT(counts.steps, 0);
        EXPECT_EQ(counts.killed, counts.steps);
        std::printf("kill walk, %s, %s: %d runs killed, one at each step, %d died as planned\n",
                    job.name, scenario.name, counts.steps, counts.killed);
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, KillWalk, ::testing::Range<std::size_t>(0, ConversionJobs().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             std::string name = ConversionJobs()[param.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The same with the source on standard input and the image on standard
// output, put on files: a killed run leaves the file the image goes to
// holding some of it at most, and the source as it was.
TEST(KillWalkOnStandardStreams, KilledAtEveryStepTheSourceRemains) {
    if (!platform::testing::ChildProcessesAvailable() || !StandardStreamsOn::Available())
        GTEST_SKIP() << "no child processes, or no standard streams put on files";
    for (const ConversionJob& job : StandardStreamJobs()) {
        SCOPED_TRACE(job.name);
        std::string image;
        {
            ScopedTempDir dir;
            WriteFileBytes(job.sourceName, job.source);
            std::string error;
            {
                StandardStreamsOn streams(job.sourceName, job.destName);
                ASSERT_TRUE(RunConversion(job, "-", error)) << error;
            }
            image = ReadFileBytes(job.destName);
        }
        const auto counts = platform::testing::WalkKills(
            [&] { WriteFileBytes(job.sourceName, job.source); },
            [&](int dieAt) {
                StandardStreamsOn streams(job.sourceName, job.destName);
                return system::testing::RunCountingFileCalls(dieAt, [&] { RunProgram(job, "-"); });
            },
            [&](int step) {
                SCOPED_TRACE("killed at step " + std::to_string(step));
                EXPECT_TRUE(ReadFileBytes(job.sourceName) == job.source);
                EXPECT_EQ(ListTree("."), (std::vector<std::string>{job.sourceName, job.destName}));
                EXPECT_EQ(image.compare(0, ReadFileBytes(job.destName).size(),
                                        ReadFileBytes(job.destName)),
                          0);
            },
            [&](int step) {
                SCOPED_TRACE("clean run after the kill at step " + std::to_string(step));
                EXPECT_TRUE(ReadFileBytes(job.destName) == image);
            });
        EXPECT_GT(counts.steps, 0);
        EXPECT_EQ(counts.killed, counts.steps);
        std::printf("kill walk, %s: %d runs killed, one at each step, %d died as planned\n",
                    job.name, counts.steps, counts.killed);
    }
}

}  // namespace
}  // namespace heightconv::testing
