// File-fault walk over the conversion: every call it makes of the file
// services fails in turn (once, and from then on; reads and writes also come
// up short). Whatever fails, the conversion either writes the right TGA or
// reports a failure; the source and an old destination stay as they were,
// a new destination does not appear, nothing else is left in the folder and
// no handle stays open.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "heightconv/convert/raw_to_tga.h"
#include "heightconv/system/testing/fault_walk.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/walk_tally.h"
#include "platform/testing/whole_file.h"

namespace heightconv::testing {
namespace {

using platform::testing::ListTree;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;
namespace st = heightconv::system::testing;

std::string Source() {
    std::string bytes(700 * 700 + 3, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 700);
    return bytes;
}

struct Scenario {
    const char* name;
    const char* dest;
    bool oldDest;  // a file of the user's is there before the run
};

TEST(ConversionFaultWalk, EveryFileCallFailedInTurn) {
    const std::string source = Source();
    std::string tga;
    {
        platform::testing::ScopedTempDir dir;
        WriteFileBytes("map.raw", source);
        ASSERT_TRUE(ConvertRawToTga("map.raw", "clean.tga", 700, 650));
        tga = ReadFileBytes("clean.tga");
    }
    const Scenario scenarios[] = {
        {"new destination", "out.tga", false},
        {"old destination", "out.tga", true},
        {"destination is the source", "map.raw", true},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        const bool inPlace = std::string(scenario.dest) == "map.raw";
        const std::string old = inPlace ? source : "the user's old TGA";
        platform::testing::WalkTally tally;
        const st::CallCounts counts = st::WalkFileFaults(
            [&] {
                WriteFileBytes("map.raw", source);
                if (scenario.oldDest && !inPlace) WriteFileBytes(scenario.dest, old);
            },
            [&](st::FaultInjectingFileServices& files, const st::PlannedFault* fault) {
                SCOPED_TRACE(fault ? st::Describe(*fault) : "clean run");
                g_lastError.clear();
                const bool converted = ConvertRawToTga("map.raw", scenario.dest, 700, 650);
                // Only the folder's flush fails after the new file is in
                // place: reported as a failure, since it may not be on the
                // disk, with the complete TGA at the name.
                const bool placed = converted || (fault && fault->op == st::Op::FlushEntry);
                EXPECT_EQ(files.LiveHandles(), 0);
                if (!inPlace) {
                    EXPECT_EQ(ReadFileBytes("map.raw"), source);
                }
                std::vector<std::string> tree = {"map.raw"};
                if (!inPlace && (placed || scenario.oldDest)) tree.push_back(scenario.dest);
                EXPECT_EQ(ListTree("."), tree);
                if (placed) {
                    EXPECT_EQ(ReadFileBytes(scenario.dest), tga);
                }
                if (converted) {
                    ++tally["converted"];
                } else {
                    EXPECT_EQ(g_lastError.rfind("Error! ", 0), 0u) << g_lastError;
                    if (scenario.oldDest && !placed) {
                        EXPECT_EQ(ReadFileBytes(scenario.dest), old);
                    }
                    ++tally["failed: " + g_lastError];
                }
                if (!fault) {
                    EXPECT_TRUE(converted);
                }
            });
        EXPECT_GT(counts[static_cast<int>(st::Op::Replace)], 0) << st::Describe(counts);
        EXPECT_GT(counts[static_cast<int>(st::Op::FlushEntry)], 0) << st::Describe(counts);
        platform::testing::PrintTally("file faults", scenario.name, tally);
    }
}

}  // namespace
}  // namespace heightconv::testing
