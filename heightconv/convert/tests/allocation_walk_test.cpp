// Allocation walk over every conversion of the walks' table (the
// four-argument form through ConvertRawToTga, a 16-bit PGM, a PNG, a crop
// with an offset, the reverse conversion): each of its own allocations (the
// sample rows, the blocks, the level table, the PNG's pieces, the readers'
// rows) is refused in turn, once and from then on. A refused allocation never
// crashes it: the conversion either still writes the right image or fails
// with its text about memory and leaves the destination as it was.
#include <gtest/gtest.h>

#include <string>

#include "heightconv/tool/testing/conversion_jobs.h"
#include "platform/testing/allocation_walk_plan.h"
#include "platform/testing/nothrow_new_failure.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/walk_tally.h"
#include "platform/testing/whole_file.h"

namespace heightconv::testing {
namespace {

using platform::testing::NothrowNewFailure;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;

class AllocationWalk : public ::testing::Test {
  protected:
    // One conversion over a fresh source and an old destination.
    std::string RunAndCheck(const ConversionJob& job, const std::string& image) {
        WriteFileBytes(job.sourceName, job.source);
        WriteFileBytes(job.destName, "old destination");
        std::string error;
        const bool converted = RunConversion(job, job.destName, error);
        EXPECT_TRUE(ReadFileBytes(job.sourceName) == job.source);
        if (converted) {
            EXPECT_TRUE(image.empty() || ReadFileBytes(job.destName) == image);
            return "converted right";
        }
        if (job.PlainForm()) {
            EXPECT_EQ(error, "Error! Not enough memory to read the source file");
        } else {
            EXPECT_NE(error.find("memory"), std::string::npos) << error;
        }
        EXPECT_EQ(ReadFileBytes(job.destName), "old destination");
        return "failed: " + error + ", destination untouched";
    }

    platform::testing::ScopedTempDir dir_;
};

TEST_F(AllocationWalk, EveryAllocationOfEveryJobRefusedInTurn) {
    for (const ConversionJob& job : ConversionJobs()) {
        SCOPED_TRACE(job.name);
        int allocations = 0;
        {
            NothrowNewFailure counting;
            EXPECT_EQ(RunAndCheck(job, std::string()), "converted right");
            allocations = counting.Allocations();
        }
        const std::string image = ReadFileBytes(job.destName);
        EXPECT_GE(allocations, 1);
        platform::testing::WalkTally tally;
        for (const auto& fault : platform::testing::PlanAllocationWalk(allocations)) {
            SCOPED_TRACE(platform::testing::Describe(fault));
            std::string outcome;
            {
                NothrowNewFailure refusing;
                refusing.Refuse(fault.nth, fault.persistent);
                outcome = RunAndCheck(job, image);
                EXPECT_GE(refusing.Refused(), 1);
            }
            ++tally[outcome];
        }
        platform::testing::PrintTally("allocation failures", job.name, tally);
    }
}

}  // namespace
}  // namespace heightconv::testing
