// File-fault walk over every conversion of the walks' table (the
// four-argument form through ConvertRawToTga, a 16-bit PGM, a PNG, a crop
// with an offset, the reverse conversion): every call each makes of the file
// services fails in turn (once, and from then on; reads and writes also come
// up short). Whatever fails, the conversion either writes the right image or
// reports a failure; the source and an old destination stay as they were,
// a new destination does not appear, nothing else is left in the folder and
// no handle stays open.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "heightconv/system/testing/fault_walk.h"
#include "heightconv/tool/testing/conversion_jobs.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/walk_tally.h"
#include "platform/testing/whole_file.h"

namespace heightconv::testing {
namespace {

using platform::testing::ListTree;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;
namespace st = heightconv::system::testing;

struct Scenario {
    const char* name;
    bool inPlace;  // DEST is the source
    bool oldDest;  // a file of the user's is there before the run
};

TEST(ConversionFaultWalk, EveryFileCallOfEveryJobFailedInTurn) {
    const Scenario scenarios[] = {
        {"new destination", false, false},
        {"old destination", false, true},
        {"destination is the source", true, true},
    };
    for (const ConversionJob& job : ConversionJobs()) {
        SCOPED_TRACE(job.name);
        std::string image;
        {
            platform::testing::ScopedTempDir dir;
            WriteFileBytes(job.sourceName, job.source);
            std::string error;
            ASSERT_TRUE(RunConversion(job, job.destName, error)) << error;
            image = ReadFileBytes(job.destName);
        }
        for (const Scenario& scenario : scenarios) {
            SCOPED_TRACE(scenario.name);
            const std::string dest = scenario.inPlace ? job.sourceName : job.destName;
            const std::string old = scenario.inPlace ? job.source : "the user's old image";
            platform::testing::WalkTally tally;
            const st::CallCounts counts = st::WalkFileFaults(
                [&] {
                    WriteFileBytes(job.sourceName, job.source);
                    if (scenario.oldDest && !scenario.inPlace) WriteFileBytes(dest, old);
                },
                [&](st::FaultInjectingFileServices& files, const st::PlannedFault* fault) {
                    SCOPED_TRACE(fault ? st::Describe(*fault) : "clean run");
                    std::string error;
                    const bool converted = RunConversion(job, dest, error);
                    // Only the folder's flush fails after the new file is in
                    // place: reported as a failure, since it may not be on
                    // the disk, with the complete image at the name.
                    const bool placed = converted || (fault && fault->op == st::Op::FlushEntry);
                    EXPECT_EQ(files.LiveHandles(), 0);
                    if (!scenario.inPlace) {
                        EXPECT_EQ(ReadFileBytes(job.sourceName), job.source);
                    }
                    std::vector<std::string> tree = {job.sourceName};
                    if (!scenario.inPlace && (placed || scenario.oldDest)) tree.push_back(dest);
                    std::sort(tree.begin(), tree.end());
                    EXPECT_EQ(ListTree("."), tree);
                    if (placed) {
                        EXPECT_TRUE(ReadFileBytes(dest) == image);
                    }
                    if (converted) {
                        ++tally["converted"];
                    } else {
                        EXPECT_FALSE(error.empty());
                        // The four-argument form's texts are its own.
                        if (job.PlainForm()) {
                            EXPECT_EQ(error.rfind("Error! ", 0), 0u) << error;
                        }
                        if (scenario.oldDest && !placed) {
                            EXPECT_TRUE(ReadFileBytes(dest) == old);
                        }
                        ++tally["failed: " + error];
                    }
                    if (!fault) {
                        EXPECT_TRUE(converted) << error;
                    }
                });
            EXPECT_GT(counts[static_cast<int>(st::Op::Replace)], 0) << st::Describe(counts);
            EXPECT_GT(counts[static_cast<int>(st::Op::FlushEntry)], 0) << st::Describe(counts);
            platform::testing::PrintTally("file faults",
                                          std::string(job.name) + ", " + scenario.name, tally);
        }
    }
}

}  // namespace
}  // namespace heightconv::testing

namespace heightconv::testing {
namespace {

// The same over standard input and output, which go through the file
// services too: the source arrives on standard input, the image leaves on
// standard output, and whatever fails, what arrived there is the whole
// image or the run says it failed.
TEST(ConversionFaultWalk, StandardStreamsFailedInTurn) {
    if (!StandardStreamsOn::Available()) GTEST_SKIP() << "standard streams put on files";
    for (const ConversionJob& job : StandardStreamJobs()) {
        SCOPED_TRACE(job.name);
        std::string image;
        {
            platform::testing::ScopedTempDir dir;
            WriteFileBytes(job.sourceName, job.source);
            std::string error;
            {
                StandardStreamsOn streams(job.sourceName, job.destName);
                ASSERT_TRUE(RunConversion(job, "-", error)) << error;
            }
            image = ReadFileBytes(job.destName);
        }
        ASSERT_FALSE(image.empty());
        platform::testing::WalkTally tally;
        const st::CallCounts counts = st::WalkFileFaults(
            [&] { WriteFileBytes(job.sourceName, job.source); },
            [&](st::FaultInjectingFileServices& files, const st::PlannedFault* fault) {
                SCOPED_TRACE(fault ? st::Describe(*fault) : "clean run");
                std::string error;
                bool converted = false;
                {
                    StandardStreamsOn streams(job.sourceName, job.destName);
                    converted = RunConversion(job, "-", error);
                }
                EXPECT_EQ(files.LiveHandles(), 0);
                EXPECT_EQ(ReadFileBytes(job.sourceName), job.source);
                EXPECT_EQ(ListTree("."), (std::vector<std::string>{job.sourceName, job.destName}));
                if (converted) {
                    EXPECT_TRUE(ReadFileBytes(job.destName) == image);
                    ++tally["converted"];
                } else {
                    EXPECT_FALSE(error.empty());
                    ++tally["failed: " + error];
                }
                if (!fault) {
                    EXPECT_TRUE(converted) << error;
                }
            });
        EXPECT_GT(counts[static_cast<int>(st::Op::OpenStandardStream)], 1) << st::Describe(counts);
        platform::testing::PrintTally("file faults", job.name, tally);
    }
}

}  // namespace
}  // namespace heightconv::testing
