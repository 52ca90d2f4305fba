// Kill walks over whole runs of `datafile put` (in all four forms) and
// `datafile pack`: a run in a child process dies at each call of the file
// services in turn. Whatever the moment, NAME or ARCHIVE reads back either as
// it was (absent, when it was new) or as the whole new content, the user's
// other files are untouched, those named like temporaries among them, and no
// temporary is left, neither by the kill nor by the next clean run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/archive_writer.h"
#include "datafile/data_file.h"
#include "datafile/testing/image_bytes.h"
#include "datafile/tool/verb.h"
#include "platform/testing/child_process.h"
#include "platform/testing/fault_walk.h"
#include "platform/testing/kill_walk.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace datafile::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::ListTree;
using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::TemporariesLeft;
using platform::testing::WriteFileBytes;

// The user's own files, under every name a replacement has ever written under.
const std::vector<std::string> kLookalikes = {"data.bin.~0",      "data.bin.~3", "data.bin.~12-1",
                                              ".~lt0000000000zz", "old.arc.~0",  "old.arc.~2"};

void WriteLookalikes() {
    for (const std::string& name : kLookalikes) WriteFileBytes(name, name);
}

void ExpectLookalikesKept() {
    for (const std::string& name : kLookalikes) EXPECT_EQ(ReadFileBytes(name), name);
}

std::vector<std::string> WithLookalikes(std::vector<std::string> names) {
    names.insert(names.end(), kLookalikes.begin(), kLookalikes.end());
    std::sort(names.begin(), names.end());
    return names;
}

const std::string kOld = "the old content, which must never be lost\r\n" + std::string(500, 'o');
const std::string kNew = "the new content\r\n" + std::string(3000, 'n');
const std::string kAbsent = "(absent)";

// What `name` holds through the data file layer, in the given form.
std::string ReadThroughLayer(const char* name, std::uint32_t flags) {
    if (!fs::exists(name)) return kAbsent;
    DataFile file;
    if (!file.Open(name, DF_READ | flags)) return "(unreadable)";
    return Image(file);
}

int RunVerb(int (*verb)(std::span<char* const>), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    return verb(std::span<char* const>(argv.data(), argv.size()));
}

// The verbs whose ARCHIVE is a standard stream: pack to standard output,
// list of standard input, and cat of a file of an archive mounted from it.
enum class StreamVerb { Pack, List, Cat };
constexpr StreamVerb kStreamVerbs[] = {StreamVerb::Pack, StreamVerb::List, StreamVerb::Cat};

const char* Named(StreamVerb verb) {
    switch (verb) {
        case StreamVerb::Pack:
            return "pack -";
        case StreamVerb::List:
            return "list -";
        case StreamVerb::Cat:
            return "cat --mount -";
    }
    return "";
}

int RunStreamVerb(StreamVerb verb, std::vector<std::string> packOptions) {
    switch (verb) {
        case StreamVerb::Pack:
            packOptions.insert(packOptions.end(), {"-", "tree"});
            return RunVerb(tool::RunPack, packOptions);
        case StreamVerb::List:
            return RunVerb(tool::RunList, {"-"});
        case StreamVerb::Cat:
            return RunVerb(tool::RunCat, {"--mount", "-", "sub/b"});
    }
    return -1;
}

void ReportWalk(const char* what, const platform::testing::KillWalkCounts& counts) {
    EXPECT_GT(counts.steps, 0);
    EXPECT_EQ(counts.killed, counts.steps);
    std::printf("kill walk, %s: %d runs killed, one at each call, %d died as planned\n", what,
                counts.steps, counts.killed);
}

struct PutForm {
    const char* name;
    std::uint32_t flags;
    std::vector<std::string> options;
};

const PutForm kPutForms[] = {
    {"plain", 0, {}},
    {"scrambled", DF_SCRAMBLED, {"--scrambled"}},
    {"compressed", DF_COMPRESSED, {"--compressed"}},
    {"scrambled and compressed", DF_SCRAMBLED | DF_COMPRESSED, {"--scrambled", "--compressed"}},
};

TEST(DatafileKillWalk, PutKilledAtEveryFileCallLeavesTheOldOrTheWholeNewFile) {
    if (!platform::testing::ChildProcessesAvailable()) GTEST_SKIP() << "no child processes";
    for (const PutForm& form : kPutForms) {
        for (bool existed : {true, false}) {
            SCOPED_TRACE(std::string(form.name) + (existed ? ", old file" : ", new name"));
            const auto setup = [&] {
                if (existed) {
                    DataFile old;
                    ASSERT_TRUE(old.Open("data.bin", DF_WRITE | form.flags));
                    old.Write(kOld.data(), static_cast<std::uint32_t>(kOld.size()));
                    ASSERT_TRUE(old.Close());
                }
                WriteFileBytes("stdin.bin", kNew);
                WriteLookalikes();
            };
            const auto run = [&](int dieAt) {
                std::vector<std::string> args = form.options;
                args.push_back("data.bin");
                if (!std::freopen("stdin.bin", "rb", stdin)) return -1;
                return platform::testing::RunCountingFileCalls(
                    dieAt, [&] { RunVerb(tool::RunPut, args); });
            };
            const auto counts = platform::testing::WalkKills(
                setup, run,
                [&](int step) {
                    SCOPED_TRACE("killed at call " + std::to_string(step));
                    std::string now = ReadThroughLayer("data.bin", form.flags);
                    // A new name is never left empty or partial.
                    EXPECT_TRUE(now == (existed ? kOld : kAbsent) || now == kNew)
                        << now.substr(0, 40);
                    EXPECT_EQ(TemporariesLeft("."), std::vector<std::string>{});
                    ExpectLookalikesKept();
                },
                [&](int step) {
                    SCOPED_TRACE("clean run after the kill at call " + std::to_string(step));
                    EXPECT_EQ(ReadThroughLayer("data.bin", form.flags), kNew);
                    EXPECT_EQ(ListTree("."), WithLookalikes({"data.bin", "stdin.bin"}));
                    ExpectLookalikesKept();
                });
            ReportWalk((std::string("put, ") + form.name + (existed ? "" : ", new name")).c_str(),
                       counts);
        }
    }
}

// The bytes of the archive of a tree, packed in a directory of its own.
std::string PackedBytes(const std::map<std::string, std::string>& tree) {
    ScopedTempDir dir;
    for (const auto& [name, bytes] : tree) {
        fs::create_directories(fs::path(name).parent_path());
        WriteFileBytes(name, bytes);
    }
    PackFailure failure;
    EXPECT_TRUE(PackDirectory("out.arc", "tree", DF_SCRAMBLED | DF_COMPRESSED, &failure));
    return ReadFileBytes("out.arc");
}

TEST(DatafileKillWalk, PackKilledAtEveryFileCallLeavesTheOldOrTheWholeNewArchive) {
    if (!platform::testing::ChildProcessesAvailable()) GTEST_SKIP() << "no child processes";
    const std::map<std::string, std::string> oldTree = {{"tree/a", kOld}};
    const std::map<std::string, std::string> newTree = {{"tree/a", kNew}, {"tree/sub/b", kOld}};
    const std::string oldArchive = PackedBytes(oldTree);
    const std::string newArchive = PackedBytes(newTree);
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "old archive" : "new archive");
        const auto setup = [&] {
            for (const auto& [name, bytes] : newTree) {
                fs::create_directories(fs::path(name).parent_path());
                WriteFileBytes(name, bytes);
            }
            if (existed) WriteFileBytes("old.arc", oldArchive);
            WriteLookalikes();
        };
        const auto run = [&](int dieAt) {
            return platform::testing::RunCountingFileCalls(dieAt, [&] {
                RunVerb(tool::RunPack, {"--scrambled", "--compressed", "old.arc", "tree"});
            });
        };
        const auto counts = platform::testing::WalkKills(
            setup, run,
            [&](int step) {
                SCOPED_TRACE("killed at call " + std::to_string(step));
                std::string now = fs::exists("old.arc") ? ReadFileBytes("old.arc") : kAbsent;
                EXPECT_TRUE(now == (existed ? oldArchive : kAbsent) || now == newArchive);
                EXPECT_EQ(TemporariesLeft("."), std::vector<std::string>{});
                ExpectLookalikesKept();
            },
            [&](int step) {
                SCOPED_TRACE("clean run after the kill at call " + std::to_string(step));
                EXPECT_EQ(ReadFileBytes("old.arc"), newArchive);
                ExpectLookalikesKept();
                EXPECT_EQ(ListTree("."),
                          WithLookalikes({"old.arc", "tree", "tree/a", "tree/sub", "tree/sub/b"}));
            });
        ReportWalk(existed ? "pack" : "pack, new archive", counts);
    }
}

// ARCHIVE "-": the archive made in a temporary and copied to standard
// output, standard input held in one for list and cat --mount. A kill at any call leaves no
// temporary (POSIX: in TMPDIR; on Windows a run's temporaries die with it),
// and what reached standard output is the start of the whole archive.
TEST(DatafileKillWalk, ArchivesOnStandardStreamsLeaveNoTemporary) {
    if (!platform::testing::ChildProcessesAvailable()) GTEST_SKIP() << "no child processes";
    const std::map<std::string, std::string> tree = {{"tree/a", kNew}, {"tree/sub/b", kOld}};
    const std::string archive = PackedBytes(tree);
    for (StreamVerb verb : kStreamVerbs) {
        SCOPED_TRACE(Named(verb));
        const bool pack = verb == StreamVerb::Pack;
        const auto setup = [&] {
            for (const auto& [name, bytes] : tree) {
                fs::create_directories(fs::path(name).parent_path());
                WriteFileBytes(name, bytes);
            }
            fs::create_directories("tmp");
            WriteFileBytes("in.arc", archive);
        };
        const auto run = [&](int dieAt) {
#ifndef _WIN32
            ::setenv("TMPDIR", fs::absolute("tmp").string().c_str(), 1);
#endif
            if (!std::freopen("in.arc", "rb", stdin) || !std::freopen("out", "wb", stdout)) {
                return -1;
            }
            return platform::testing::RunCountingFileCalls(dieAt, [&] {
                RunStreamVerb(verb, {"--scrambled", "--compressed"});
                std::fflush(stdout);
            });
        };
        const auto counts = platform::testing::WalkKills(
            setup, run,
            [&](int step) {
                SCOPED_TRACE("killed at call " + std::to_string(step));
                EXPECT_EQ(ListTree("tmp"), std::vector<std::string>{});
                if (pack) {
                    EXPECT_TRUE(archive.starts_with(ReadFileBytes("out")));
                }
            },
            [&](int step) {
                SCOPED_TRACE("clean run after the kill at call " + std::to_string(step));
                EXPECT_EQ(ListTree("tmp"), std::vector<std::string>{});
                if (pack) {
                    EXPECT_EQ(ReadFileBytes("out"), archive);
                } else if (verb == StreamVerb::List) {
                    EXPECT_TRUE(ReadFileBytes("out").starts_with("A\t")) << ReadFileBytes("out");
                } else {
                    EXPECT_EQ(ReadFileBytes("out"), kOld);
                }
            });
        ReportWalk(Named(verb), counts);
    }
}

// The same runs with each file call failed in turn: every run either does
// the whole work or fails with one line that says why, and leaves no
// temporary behind.
TEST(DatafileFaultWalk, ArchivesOnStandardStreamsFailWithOneLine) {
    const std::map<std::string, std::string> tree = {{"tree/a", kNew}, {"tree/sub/b", kOld}};
    const std::string archive = PackedBytes(tree);
    for (StreamVerb verb : kStreamVerbs) {
        SCOPED_TRACE(Named(verb));
        int failed = 0;
        platform::testing::WalkFileFaults(
            [&] {
                for (const auto& [name, bytes] : tree) {
                    fs::create_directories(fs::path(name).parent_path());
                    WriteFileBytes(name, bytes);
                }
                fs::create_directories("tmp");
                WriteFileBytes("in.arc", archive);
            },
            [&](platform::testing::FaultInjectingFileServices& files,
                const platform::testing::PlannedFault* fault) {
                if (fault) SCOPED_TRACE(platform::testing::Describe(*fault));
#ifndef _WIN32
                // For this run only: the walk's own directories are made in the old one.
                const char* old = std::getenv("TMPDIR");
                const std::string previous = old ? old : "";
                ::setenv("TMPDIR", fs::absolute("tmp").string().c_str(), 1);
                struct Restore {
                    const std::string& previous;
                    bool had;
                    ~Restore() {
                        if (had) {
                            ::setenv("TMPDIR", previous.c_str(), 1);
                        } else {
                            ::unsetenv("TMPDIR");
                        }
                    }
                } restore{previous, old != nullptr};
#endif
                ASSERT_NE(std::freopen("in.arc", "rb", stdin), nullptr);
                ::testing::internal::CaptureStdout();
                ::testing::internal::CaptureStderr();
                int status = RunStreamVerb(verb, {"--compressed"});
                std::string out = ::testing::internal::GetCapturedStdout();
                std::string errors = ::testing::internal::GetCapturedStderr();
                EXPECT_EQ(files.LiveHandles(), 0);
                EXPECT_EQ(ListTree("tmp"), std::vector<std::string>{});
                if (status == 0) {
                    EXPECT_EQ(errors, "");
                    return;
                }
                ++failed;
                EXPECT_EQ(status, tool::kExitFailed) << errors;
                EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
                EXPECT_EQ(errors.rfind("datafile ", 0), 0u) << errors;
            });
        EXPECT_GT(failed, 0);
    }
}

}  // namespace
}  // namespace datafile::testing
