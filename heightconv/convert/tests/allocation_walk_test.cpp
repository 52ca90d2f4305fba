// Allocation walk over the conversion: each of its own allocations (the
// sample buffer, the row blocks) is refused in turn, once and from then on.
// A refused allocation never crashes it: the conversion either still writes
// the right TGA or fails with its text and leaves the destination as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "heightconv/convert/raw_to_tga.h"
#include "heightconv/convert/tests/refused_allocations.h"

namespace heightconv::convert_test {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("raw_to_tga_allocation_walk_" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // One conversion over a fresh source and an old destination.
    std::string RunAndCheck(const Conversion& c, const std::string& source) {
        const fs::path raw = dir_ / "in.raw";
        const fs::path tga = dir_ / "out.tga";
        WriteFile(raw, source);
        WriteFile(tga, "old destination");
        g_lastError.clear();
        bool converted =
            ConvertRawToTga(raw.string().c_str(), tga.string().c_str(), c.width, c.height);
        EXPECT_EQ(ReadFile(raw), source);
        if (converted) {
            EXPECT_TRUE(ReadFile(tga) == ExpectedTga(source, c.side, c.width, c.height));
            return "converted right";
        }
        EXPECT_EQ(g_lastError, "Error! Could not read source file");
        EXPECT_EQ(ReadFile(tga), "old destination");
        return "failed: " + g_lastError + ", destination untouched";
    }

    fs::path dir_;
};

TEST_F(AllocationWalk, EveryAllocationRefusedInTurn) {
    for (const Conversion& c : kConversions) {
        SCOPED_TRACE(c.name);
        const std::string source = Source(c.size);
        int allocations = 0;
        {
            RefusedAllocations counting;
            EXPECT_EQ(RunAndCheck(c, source), "converted right");
            allocations = counting.Allocations();
        }
        EXPECT_GE(allocations, 1);
        std::map<std::string, int> tally;
        int runs = 0;
        for (int nth = 1; nth <= allocations; ++nth) {
            for (bool persistent : {false, true}) {
                SCOPED_TRACE("allocation #" + std::to_string(nth) +
                             (persistent ? " refused, and every later one" : " refused once"));
                std::string outcome;
                {
                    RefusedAllocations refusing;
                    refusing.Refuse(nth, persistent);
                    outcome = RunAndCheck(c, source);
                    EXPECT_GE(refusing.Refused(), 1);
                }
                ++tally[outcome];
                ++runs;
            }
        }
        std::printf("allocation failures, %s: %d allocations, %d runs:", c.name, allocations, runs);
        for (const auto& [outcome, count] : tally) std::printf(" %s %d;", outcome.c_str(), count);
        std::printf("\n");
    }
}

}  // namespace
}  // namespace heightconv::convert_test
