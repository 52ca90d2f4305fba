// What a power cut may leave of an extract, walked over every state the
// crash recorder allows (crash_states.h): at no instant is a file there with
// less than its content, and once the run has ended with status 0 every file
// and directory is there whatever the cut kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "datafile/tool/verb.h"
#include "platform/testing/crash_recording_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace datafile::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::CrashRecordingFileServices;
using platform::testing::CrashState;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

int RunVerb(int (*verb)(std::span<char* const>), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    return verb(std::span<char* const>(argv.data(), argv.size()));
}

TEST(ExtractCrashStates, NoFileIsEverPartialAndStatusZeroMeansAllOnTheDisk) {
    ScopedTempDir dir;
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
    auto counts = platform::testing::WalkCrashStates(
        recorder.Record(), [&](const CrashState& state, std::size_t prefix, bool complete) {
            for (const auto& [name, content] : files) {
                auto found = state.files.find(name);
                if (found == state.files.end()) {
                    if (complete && ++lostAfterSuccess == 1) {
                        first = name + " lost after the run: " + state.how;
                    }
                } else if (found->second != content && ++partial == 1) {
                    first = name + " partial at cut " + std::to_string(prefix) + ": " + state.how;
                }
            }
        });
    EXPECT_EQ(partial, 0) << first;
    EXPECT_EQ(lostAfterSuccess, 0) << first;
    std::printf("crash states, extract: %zu cuts, %zu states\n", counts.prefixes, counts.states);
}

}  // namespace
}  // namespace datafile::testing
