// The crash-state walk over whole runs of `datafile put`, `pack` and
// `extract --force` and over the OLDCRAP restore: for every instant of the
// run and every state a power cut may leave then (platform/testing/
// crash_states.h), each file the run writes is as it was (absent, when it
// was new) or wholly new, nothing a user had is lost, and after the run's
// success every written file is the new one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "datafile/archive_writer.h"
#include "datafile/data_file.h"
#include "datafile/tool/verb.h"
#include "platform/file_services.h"
#include "platform/testing/crash_recording_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace datafile::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::ContentIn;
using platform::testing::CrashRecordingFileServices;
using platform::testing::CrashState;
using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

const std::string kOld = "the old content, which must never be lost\r\n" + std::string(500, 'o');
const std::string kNew = "the new content\r\n" + std::string(3000, 'n');
const std::string kAbsent = "(absent)";

int RunVerb(int (*verb)(std::span<char* const>), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    return verb(std::span<char* const>(argv.data(), argv.size()));
}

void WriteTree(const std::map<std::string, std::string>& tree) {
    for (const auto& [name, bytes] : tree) {
        if (fs::path(name).has_parent_path()) fs::create_directories(fs::path(name).parent_path());
        WriteFileBytes(name, bytes);
    }
}

// Each written name: what it held before the run (kAbsent for none).
using Before = std::map<std::string, std::string>;

// Walks the record of a run; each name of `before` must be its old content or
// what the run left (`after`, read from the disk), and the new one in every
// state after a success. `kept` is checked in every state too: a name whose
// content must survive somewhere among them (a moved file).
void ExpectOldOrNew(const char* what, const CrashRecordingFileServices& recorder, bool succeeded,
                    const Before& before, const std::vector<std::string>& kept = {},
                    const std::string& keptContent = {}) {
    std::map<std::string, std::string> after;
    for (const auto& [name, old] : before) {
        after[name] = fs::exists(name) ? ReadFileBytes(name) : kAbsent;
    }
    EXPECT_EQ(recorder.UnknownWrites(), 0);
    int broken = 0;
    int stale = 0;
    std::string first;
    const auto counts = platform::testing::WalkCrashStates(
        recorder.Record(), [&](const CrashState& state, std::size_t prefix, bool complete) {
            for (const auto& [name, old] : before) {
                std::string now = ContentIn(state, name, kAbsent);
                bool fine = now == old || now == after[name];
                bool isStale = complete && succeeded && now != after[name];
                broken += !fine;
                stale += isStale;
                if ((!fine || isStale) && first.empty()) {
                    first = name + " is " + std::to_string(now.size()) + " bytes after a cut at " +
                            std::to_string(prefix) + " (" + state.how + ")";
                }
            }
            if (kept.empty()) return;
            bool somewhere = false;
            for (const std::string& name : kept) {
                somewhere = somewhere || ContentIn(state, name, kAbsent) == keptContent;
            }
            if (!somewhere) {
                ++broken;
                if (first.empty()) first = "the moved file lost at " + std::to_string(prefix);
            }
        });
    EXPECT_EQ(broken, 0) << first;
    EXPECT_EQ(stale, 0) << first;
    std::printf("crash states, %s: %zu cuts, %zu states, %d broken, %d not new after success\n",
                what, counts.prefixes, counts.states, broken, stale);
}

TEST(DatafileCrashStates, PutLeavesTheOldOrTheNewFile) {
    struct Case {
        const char* name;
        const char* target;
        bool existed;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"put over a file", "data.bin", true, {}},
        {"put, a new name", "data.bin", false, {}},
        {"put, scrambled and compressed over a file",
         "data.bin",
         true,
         {"--scrambled", "--compressed"}},
        {"put, a new name in new directories", "maps/level/data.bin", false, {}},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        ScopedTempDir dir;
        if (one.existed) WriteFileBytes(one.target, kOld);
        WriteFileBytes("stdin.bin", kNew);
        ASSERT_TRUE(std::freopen("stdin.bin", "rb", stdin));
        CrashRecordingFileServices recorder;
        int status = 0;
        {
            platform::ScopedFileServices scoped(recorder);
            std::vector<std::string> args = one.options;
            args.push_back(one.target);
            status = RunVerb(tool::RunPut, args);
        }
        EXPECT_EQ(status, 0);
        ExpectOldOrNew(one.name, recorder, status == 0,
                       {{one.target, one.existed ? kOld : kAbsent}});
    }
}

TEST(DatafileCrashStates, PackLeavesTheOldOrTheNewArchive) {
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over an archive" : "a new archive");
        ScopedTempDir dir;
        WriteTree({{"tree/a", kNew}, {"tree/sub/b", kOld}});
        if (existed) WriteFileBytes("game.arc", kOld);
        CrashRecordingFileServices recorder;
        int status = 0;
        {
            platform::ScopedFileServices scoped(recorder);
            status = RunVerb(tool::RunPack, {"--scrambled", "--compressed", "game.arc", "tree"});
        }
        EXPECT_EQ(status, 0);
        ExpectOldOrNew(existed ? "pack over an archive" : "pack, a new archive", recorder,
                       status == 0, {{"game.arc", existed ? kOld : kAbsent}});
    }
}

TEST(DatafileCrashStates, ExtractLeavesEachFileOldOrNew) {
    for (bool newDir : {false, true}) {
        SCOPED_TRACE(newDir ? "into a new DIR" : "into an existing DIR");
        ScopedTempDir dir;
        WriteTree({{"tree/a", kNew}, {"tree/sub/deeper/b", kNew + "b"}});
        PackFailure failure;
        ASSERT_TRUE(PackDirectory("game.arc", "tree", 0, &failure));
        fs::remove_all("tree");
        // One file there already (replaced by --force), one in new directories;
        // extract writes the archive's names, which are upper case.
        if (!newDir) WriteTree({{"out/A", kOld}});
        CrashRecordingFileServices recorder;
        int status = 0;
        {
            platform::ScopedFileServices scoped(recorder);
            status = RunVerb(tool::RunExtract, {"--force", "game.arc", "out"});
        }
        EXPECT_EQ(status, 0);
        ExpectOldOrNew(newDir ? "extract into a new DIR" : "extract --force", recorder, status == 0,
                       {{"out/A", newDir ? kAbsent : kOld}, {"out/SUB/DEEPER/B", kAbsent}});
    }
}

TEST(DatafileCrashStates, TheRestoreFromOldcrapKeepsTheFileAtOneNameAtLeast) {
    ScopedTempDir dir;
    WriteTree({{"OLDCRAP/maps/level.prp", kOld}});
    CrashRecordingFileServices recorder;
    bool opened = false;
    {
        platform::ScopedFileServices scoped(recorder);
        DataFile file;
        opened = file.Open("maps/level.prp", DF_READ);
    }
    EXPECT_TRUE(opened);
    ExpectOldOrNew("restore from OLDCRAP", recorder, opened,
                   {{"maps/level.prp", kAbsent}, {"OLDCRAP/maps/level.prp", kOld}},
                   {"maps/level.prp", "OLDCRAP/maps/level.prp"}, kOld);
}

}  // namespace
}  // namespace datafile::testing
