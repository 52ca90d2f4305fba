// Crash-state walks over both conversions: ORLIVAN's ConvertRawToTga and
// raw2tga's pipeline run once on a file system in memory that records what
// reaches the disk; at every moment of the run, every state a power cut may
// leave holds the old destination (or none, where there was none) or the
// complete new image, and after a reported success only the new image. The
// walk's own test: a writer that names the file before flushing it, or
// reports success before its folder is flushed, is found out.
#include "heightconv/system/testing/crash_state_walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "heightconv/convert/raw_to_tga.h"
#include "heightconv/raw2tga/raw2tga_command.h"
#include "heightconv/system/testing/crash_recording_file_services.h"

namespace heightconv::testing {
namespace {

namespace st = heightconv::system::testing;

std::string Heightmap(std::size_t bytes) {
    std::string map(bytes, '\0');
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<char>(i * 29 + i / 251);
    return map;
}

// A conversion of `source` at "map.raw" onto `dest`, once on its own file
// system: what it reported and what it recorded.
struct RecordedRun {
    bool succeeded = false;
    std::optional<std::string> written;
    st::CrashRecordingFileServices files;
};

using Conversion = bool (*)(const char* dest);

bool OrlivanConversion(const char* dest) { return ConvertRawToTga("map.raw", dest, 200, 150); }

bool Raw2TgaPipeline(const char* dest) {
    std::vector<std::string> words = {"raw2tga", "--depth", "16", "--normalize", "--format",
                                      "png",     "map.raw", dest, "200",         "150"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    return RunRaw2Tga(static_cast<int>(argv.size()), argv.data()) == 0;
}

void Convert(RecordedRun& run, Conversion conversion, const std::string& source, const char* dest,
             const std::optional<std::string>& old) {
    run.files.PutFile("map.raw", source);
    if (old && std::string(dest) != "map.raw") run.files.PutFile(dest, *old);
    system::ScopedFileServices scoped(run.files);
    run.succeeded = conversion(dest);
    run.written = run.files.Content(dest);
}

struct Case {
    const char* name;
    Conversion conversion;
    const char* dest;
    bool oldDest;
};

TEST(CrashStateWalk, EveryCutLeavesTheOldFileOrTheNewOne) {
    const std::string source = Heightmap(256 * 256 * 2 + 5);
    const Case cases[] = {
        {"ORLIVAN, new destination", OrlivanConversion, "out.tga", false},
        {"ORLIVAN, old destination", OrlivanConversion, "out.tga", true},
        {"ORLIVAN, destination is the source", OrlivanConversion, "map.raw", true},
        {"raw2tga pipeline, new destination", Raw2TgaPipeline, "out.png", false},
        {"raw2tga pipeline, old destination", Raw2TgaPipeline, "out.png", true},
        {"raw2tga pipeline, destination is the source", Raw2TgaPipeline, "map.raw", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool inPlace = std::string(c.dest) == "map.raw";
        const std::optional<std::string> old =
            inPlace     ? std::optional<std::string>(source)
            : c.oldDest ? std::optional<std::string>("the user's old image")
                        : std::nullopt;
        RecordedRun run;
        Convert(run, c.conversion, source, c.dest, old);
        ASSERT_TRUE(run.succeeded);
        ASSERT_TRUE(run.written);
        ASSERT_NE(run.written, old);
        EXPECT_EQ(run.files.LiveHandles(), 0);
        const st::CrashWalkTally tally =
            st::WalkCrashStates(run.files, c.dest, old, *run.written, run.succeeded);
        EXPECT_EQ(tally.broken, 0) << tally.firstBroken;
        EXPECT_GT(tally.old, 0);
        EXPECT_GT(tally.fresh, 0);
        if (!inPlace) {
            const st::CrashWalkTally sourceTally =
                st::WalkCrashStates(run.files, "map.raw", source, source, true);
            EXPECT_EQ(sourceTally.broken, 0) << sourceTally.firstBroken;
        }
        std::printf("[ crash ] %-46s %3d cuts %4d states: %d old, %d new, %d broken\n", c.name,
                    tally.prefixes, tally.states, tally.old, tally.fresh, tally.broken);
    }
}

TEST(CrashStateWalk, FindsAWriterThatBreaksTheContract) {
    const std::string source = Heightmap(256 * 256 * 2 + 5);
    struct Break {
        const char* name;
        bool skipFileFlush;
        bool skipFolderFlush;
        const char* expected;
    };
    const Break breaks[] = {
        {"name given before the data is flushed", true, false, "neither old nor new"},
        {"success before the folder is flushed", false, true, "after a reported success"},
    };
    for (const Break& b : breaks) {
        for (const Conversion conversion : {OrlivanConversion, Raw2TgaPipeline}) {
            SCOPED_TRACE(b.name);
            RecordedRun run;
            run.files.SkipFlushBeforeReplace(b.skipFileFlush);
            run.files.SkipFolderFlush(b.skipFolderFlush);
            const std::optional<std::string> old = "the user's old image";
            const char* dest = conversion == OrlivanConversion ? "out.tga" : "out.png";
            Convert(run, conversion, source, dest, old);
            ASSERT_TRUE(run.succeeded);
            const st::CrashWalkTally tally =
                st::WalkCrashStates(run.files, dest, old, *run.written, run.succeeded);
            EXPECT_GT(tally.broken, 0);
            EXPECT_NE(tally.firstBroken.find(b.expected), std::string::npos) << tally.firstBroken;
        }
    }
}

}  // namespace
}  // namespace heightconv::testing
