// What a power cut may leave of an extract, walked over every state the
// crash recorder allows (crash_states.h): at no instant is a file there with
// less than its content, and once the run has ended with status 0 every file
// and directory is there whatever the cut kept. And every file call of an
// extract failed in turn, the handle-relative ones among them: the run
// fails with a message naming a cause, never with status 0 and a file
// missing, and what it leaves is whole files and nothing of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "datafile/tool/verb.h"
#include "platform/testing/crash_recording_file_services.h"
#include "platform/testing/fault_walk.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace datafile::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::CrashRecordingFileServices;
using platform::testing::CrashState;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

// Packs a small tree and extracts it again with the platform's file services replaced, first by a
// recorder and then by a fault injector. The recording is replayed through WalkCrashStates, whose
// callback compares each possible disk state with the expected files; WalkFileFaults instead
// repeats setup and extract for each planned fault and looks at the real directory. In both tests
// the replacement is in force only around the extract, so packing and checking are neither
// recorded nor failed. RunVerb passes pointers into its own copies of the arguments, which live
// until the verb returns.
int RunVerb(int (*verb)(std::span<char* const>), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    return verb(std::span<char* const>(argv.data(), argv.size()));
}

TEST(ExtractCrashStates, NoFileIsEverPartialAndStatusZeroMeansAllOnTheDisk) {
    ScopedTempDir dir;
    // The keys are in upper case although the tree is written in lower case: "tree/sub/b" is
    // expected back as "out/SUB/B".
    const std::map<std::string, std::string> files = {
        {"out/A", std::string(5000, 'a')},
        {"out/SUB/B", "bee"},
        {"out/SUB/DEEP/C", std::string(300, 'c')},
        {"out/SUB/DEEP/D", ""},
    };
    fs::create_directories("tree/sub/deep");
    WriteFileBytes("tree/a", files.at("out/A"));
    WriteFileBytes("tree/sub/b", files.at("out/SUB/B"));
    WriteFileBytes("tree/sub/deep/c", files.at("out/SUB/DEEP/C"));
    WriteFileBytes("tree/sub/deep/d", "");
    ASSERT_EQ(RunVerb(tool::RunPack, {"--compressed", "t.arc", "tree"}), tool::kExitOk);
    // The target directory is made before recording starts, so its own creation is not among the
    // steps a cut can undo.
    fs::create_directory("out");
    CrashRecordingFileServices recorder;
    int status = -1;
    {
        platform::ScopedFileServices scoped(recorder);
        status = RunVerb(tool::RunExtract, {"t.arc", "out"});
    }
    ASSERT_EQ(status, tool::kExitOk);
    EXPECT_EQ(recorder.UnknownWrites(), 0);
    int partial = 0;
    int lostAfterSuccess = 0;
    std::string first;
    // The text in first is shared by both counters, so if both kinds of failure occur, the kind
    // first seen later replaces the other's text.
    auto counts = platform::testing::WalkCrashStates(
        recorder.Record(), [&](const CrashState& state, std::size_t prefix, bool complete) {
            for (const auto& [name, content] : files) {
                auto found = state.files.find(name);
                // A missing file is allowed as long as the run is not complete; only afterwards
                // does it count as lost.
                if (found == state.files.end()) {
                    // The increment sits behind the test of complete, and comparing with 1 keeps
                    // the description of the first loss only.
                    if (complete && ++lostAfterSuccess == 1) {
                        first = name + " lost after the run: " + state.how;
                    }
                } else if (found->second != content && ++partial == 1) {
                    first = name + " partial at cut " + std::to_string(prefix) + ": " + state.how;
                }
            }
        });
    // An empty file such as D counts as whole as soon as it exists, since its expected content is
    // empty too.
    EXPECT_EQ(partial, 0) << first;
    EXPECT_EQ(lostAfterSuccess, 0) << first;
    std::printf("crash states, extract: %zu cuts, %zu states\n", counts.prefixes, counts.states);
}

TEST(ExtractFaultWalk, EveryFileCallFailedInTurnLeavesWholeFilesOnly) {
    using platform::testing::FaultInjectingFileServices;
    using platform::testing::PlannedFault;
    // These keys have no "out/" in front because they are compared with paths relative to that
    // directory.
    const std::map<std::string, std::string> files = {
        {"A", std::string(3000, 'a')}, {"SUB/B", "bee"}, {"SUB/DEEP/C", "sea"}};
    int failed = 0;
    auto counts = platform::testing::WalkFileFaults(
        [&] {
            fs::create_directories("tree/sub/deep");
            WriteFileBytes("tree/a", files.at("A"));
            WriteFileBytes("tree/sub/b", files.at("SUB/B"));
            WriteFileBytes("tree/sub/deep/c", files.at("SUB/DEEP/C"));
            ASSERT_EQ(RunVerb(tool::RunPack, {"--compressed", "t.arc", "tree"}), tool::kExitOk);
            // An older B is in place beforehand, so the walk also covers replacing an existing
            // file, which the --force below allows.
            fs::create_directories("out/SUB");
            WriteFileBytes("out/SUB/B", "old");
        },
        [&](FaultInjectingFileServices& injector, const PlannedFault* fault) {
            int status = -1;
            ::testing::internal::CaptureStderr();
            {
                platform::ScopedFileServices scoped(injector);
                status = RunVerb(tool::RunExtract, {"--force", "t.arc", "out"});
            }
            std::string errors = ::testing::internal::GetCapturedStderr();
            // A null fault marks the run in which nothing is made to fail.
            std::string what = fault ? platform::testing::Describe(*fault) : "clean run";
            if (status != tool::kExitOk) {
                ++failed;
                EXPECT_EQ(status, tool::kExitFailed) << what << ": " << errors;
                // The text "no error" would mean that the real cause was lost before the message
                // was written.
                EXPECT_EQ(errors.find("no error"), std::string::npos) << what << ": " << errors;
                EXPECT_FALSE(errors.empty()) << what;
            }
            // Only whole files of the archive, or the old B, and nothing else.
            for (const auto& entry : fs::recursive_directory_iterator("out")) {
                if (entry.is_directory()) continue;
                std::string name = fs::relative(entry.path(), "out").generic_string();
                auto expected = files.find(name);
                // This assertion leaves only the callback, so the walk goes on with the next
                // fault. A leftover temporary file would be caught here, as its name is not in the
                // map.
                ASSERT_NE(expected, files.end()) << what << ": left " << name;
                std::string content = platform::testing::ReadFileBytes(entry.path());
                // B may hold either its old or its new content after a failure, but no mixture of
                // the two and no shortened form.
                EXPECT_TRUE(content == expected->second || (name == "SUB/B" && content == "old"))
                    << what << ": " << name << " is " << content.size() << " bytes";
                // After a success the old B is no longer acceptable.
                if (status == tool::kExitOk) {
                    EXPECT_EQ(content, expected->second) << what;
                }
            }
            // The loop above sees only files that exist, so missing ones need a check from the
            // side of the map.
            if (status == tool::kExitOk) {
                for (const auto& [name, content] : files) {
                    EXPECT_TRUE(fs::exists("out/" + name)) << what << ": " << name;
                }
            }
            // Failed runs must close their handles just as successful ones do.
            EXPECT_EQ(injector.LiveHandles(), 0) << what;
        });
    EXPECT_GT(failed, 0);
    std::printf("file faults, extract: %s; %d runs failed\n",
                platform::testing::Describe(counts).c_str(), failed);
}

}  // namespace
}  // namespace datafile::testing
