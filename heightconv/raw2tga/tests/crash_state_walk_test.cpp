// Crash-state walks over both conversions: ORLIVAN's ConvertRawToTga and
// raw2tga's pipeline run once through the recording double; for every
// instant of the run and every state a power cut may leave then
// (crash_states.h), the destination is the old file (or none, where there
// was none) or the complete new image, the source is as it was, and after a
// reported success the destination is the new image. (That the walk finds
// a skipped flush is heightconv/system/tests/crash_state_walk_test.cpp's.)
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "heightconv/convert/raw_to_tga.h"
#include "heightconv/raw2tga/raw2tga_command.h"
#include "heightconv/system/testing/crash_recording_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace heightconv::testing {
namespace {

namespace st = heightconv::system::testing;
using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

const std::string kAbsent = "(absent)";
const std::string kOld = "the user's old image\r\n" + std::string(3000, 'o');

std::string Heightmap() {
    std::string map(256 * 256 * 2 + 5, '\0');
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<char>(i * 29 + i / 251);
    return map;
}

using Conversion = bool (*)(const char* dest);

bool OrlivanConversion(const char* dest) { return ConvertRawToTga("map.raw", dest, 200, 150); }

bool Raw2TgaPipeline(const char* dest) {
    std::vector<std::string> words = {"raw2tga", "--depth", "16", "--normalize", "--format",
                                      "png",     "map.raw", dest, "200",         "150"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    return RunRaw2Tga(static_cast<int>(argv.size()), argv.data()) == 0;
}

// The states in which `name` is none of `allowed`, and, after the run's
// success, not `fresh`; the first as text for the failure message.
struct Verdict {
    st::CrashWalkCounts counts;
    int broken = 0;
    int staleAfterSuccess = 0;
    std::string first;
};

Verdict Judge(const st::CrashRecord& record, const std::string& name, bool succeeded,
              const std::string& fresh, const std::vector<std::string>& allowed) {
    Verdict verdict;
    verdict.counts = st::WalkCrashStates(
        record, [&](const st::CrashState& state, std::size_t prefix, bool complete) {
            const std::string content = st::ContentIn(state, name, kAbsent);
            bool fine = false;
            for (const std::string& one : allowed) fine = fine || content == one;
            const bool stale = complete && succeeded && content != fresh;
            if (!fine) ++verdict.broken;
            if (stale) ++verdict.staleAfterSuccess;
            if ((!fine || stale) && verdict.first.empty()) {
                verdict.first = "cut after event " + std::to_string(prefix) + ", " + state.how +
                                ": " + name + " is " + std::to_string(content.size()) + " bytes";
            }
        });
    return verdict;
}

struct Case {
    const char* name;
    Conversion conversion;
    const char* dest;
    bool oldDest;
};

TEST(ConversionCrashStates, EveryCutLeavesTheOldOrTheNewImageAndASuccessLeavesTheNew) {
    const std::string source = Heightmap();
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
        const std::string old = inPlace ? source : c.oldDest ? kOld : kAbsent;
        ScopedTempDir dir;
        WriteFileBytes("map.raw", source);
        if (c.oldDest && !inPlace) WriteFileBytes(c.dest, kOld);
        st::CrashRecordingFileServices recorder;
        bool converted = false;
        {
            system::ScopedFileServices scoped(recorder);
            converted = c.conversion(c.dest);
        }
        ASSERT_TRUE(converted);
        EXPECT_EQ(recorder.UnknownWrites(), 0);
        const std::string fresh = ReadFileBytes(c.dest);
        ASSERT_NE(fresh, old);
        const Verdict verdict = Judge(recorder.Record(), c.dest, converted, fresh, {old, fresh});
        EXPECT_EQ(verdict.broken, 0) << verdict.first;
        EXPECT_EQ(verdict.staleAfterSuccess, 0) << verdict.first;
        if (!inPlace) {
            const Verdict kept = Judge(recorder.Record(), "map.raw", true, source, {source});
            EXPECT_EQ(kept.broken + kept.staleAfterSuccess, 0) << kept.first;
        }
        std::printf("crash states, %s: %zu cuts, %zu states, %d broken\n", c.name,
                    verdict.counts.prefixes, verdict.counts.states, verdict.broken);
    }
}

}  // namespace
}  // namespace heightconv::testing
