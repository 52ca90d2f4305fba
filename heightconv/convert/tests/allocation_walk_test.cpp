// Allocation walk over the conversion: each of its own allocations (the
// sample buffer, the row blocks) is refused in turn, once and from then on.
// A refused allocation never crashes it: the conversion either still writes
// the right TGA or fails with its text and leaves the destination as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "heightconv/convert/raw_to_tga.h"
#include "platform/testing/allocation_walk_plan.h"
#include "platform/testing/nothrow_new_failure.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/walk_tally.h"
#include "platform/testing/whole_file.h"

namespace heightconv::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::NothrowNewFailure;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;

// Sample i holds i mod 251, so that rows of every width differ.
std::string Source(std::int32_t size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (std::int32_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// The TGA of the top-left corner, built sample by sample.
std::string ExpectedTga(const std::string& source, std::int32_t side, std::int32_t width,
                        std::int32_t height) {
    std::string tga = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::int32_t value : {width, height}) {
        tga += static_cast<char>(value & 0xFF);
        tga += static_cast<char>(value >> 8);
    }
    tga += '\x08';
    tga += '\x08';
    const std::size_t base = source.size() - std::size_t(side) * side;
    for (std::int32_t row = height - 1; row >= 0; --row) {
        tga += source.substr(base + std::size_t(row) * side, width);
    }
    return tga;
}

struct Conversion {
    const char* name;
    std::int32_t size;  // of the source
    std::int32_t side;
    std::int32_t width;
    std::int32_t height;
};

const Conversion kConversions[] = {
    {"18-byte source, 2 x 3 corner", 18, 4, 2, 3},
    {"1200 x 1200 source, whole square", 1200 * 1200, 1200, 1200, 1200},
    {"1200 x 1200 source plus 7 bytes, 1000 x 900 corner", 1200 * 1200 + 7, 1200, 1000, 900},
};

class AllocationWalk : public ::testing::Test {
  protected:
    // One conversion over a fresh source and an old destination.
    std::string RunAndCheck(const Conversion& c, const std::string& source) {
        const fs::path raw = dir_.path() / "in.raw";
        const fs::path tga = dir_.path() / "out.tga";
        WriteFileBytes(raw, source);
        WriteFileBytes(tga, "old destination");
        g_lastError.clear();
        bool converted =
            ConvertRawToTga(raw.string().c_str(), tga.string().c_str(), c.width, c.height);
        EXPECT_EQ(ReadFileBytes(raw), source);
        if (converted) {
            EXPECT_TRUE(ReadFileBytes(tga) == ExpectedTga(source, c.side, c.width, c.height));
            return "converted right";
        }
        EXPECT_EQ(g_lastError, "Error! Not enough memory to read the source file");
        EXPECT_EQ(ReadFileBytes(tga), "old destination");
        return "failed: " + g_lastError + ", destination untouched";
    }

    platform::testing::ScopedTempDir dir_;
};

TEST_F(AllocationWalk, EveryAllocationRefusedInTurn) {
    for (const Conversion& c : kConversions) {
        SCOPED_TRACE(c.name);
        const std::string source = Source(c.size);
        int allocations = 0;
        {
            NothrowNewFailure counting;
            EXPECT_EQ(RunAndCheck(c, source), "converted right");
            allocations = counting.Allocations();
        }
        EXPECT_GE(allocations, 1);
        platform::testing::WalkTally tally;
        for (const auto& fault : platform::testing::PlanAllocationWalk(allocations)) {
            SCOPED_TRACE(platform::testing::Describe(fault));
            std::string outcome;
            {
                NothrowNewFailure refusing;
                refusing.Refuse(fault.nth, fault.persistent);
                outcome = RunAndCheck(c, source);
                EXPECT_GE(refusing.Refused(), 1);
            }
            ++tally[outcome];
        }
        platform::testing::PrintTally("allocation failures", c.name, tally);
    }
}

}  // namespace
}  // namespace heightconv::testing
