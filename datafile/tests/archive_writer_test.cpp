// The archive writer: stored names and order, names no lookup could find,
// and failures that leave no partial archive behind.
#include "datafile/archive_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "datafile/archive_listing.h"
#include "datafile/archive_mount.h"
#include "datafile/testing/archive_test_support.h"
#include "platform/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace datafile::testing {
namespace {

namespace fs = std::filesystem;
using platform::ScopedFileServices;
using platform::testing::FaultInjectingFileServices;
using platform::testing::Op;
using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

using Listing = std::vector<std::pair<std::string, std::uint32_t>>;

Listing List(const char* archivePath) {
    ArchiveFile archive;
    EXPECT_TRUE(archive.Open(archivePath));
    Listing listing;
    EXPECT_TRUE(ListArchiveFiles(archive, [&](const char* path, std::uint32_t length) {
        listing.emplace_back(path, length);
    }));
    return listing;
}

class ArchiveWriterTest : public ::testing::Test {
  protected:
    void TearDown() override { UnmountAllArchives(); }
    ScopedTempDir dir;
};

TEST_F(ArchiveWriterTest, NamesAreUpperCasedAndOrderedByteWise) {
    std::map<std::string, std::string> files = {{"b.txt", "bb"},
                                                {"A.txt", "a"},
                                                {"_under", "___"},
                                                {"sub/inner/deep.bin", "deep"},
                                                {"Sub2/x", ""}};
    Listing expected = {
        {"A.TXT", 1}, {"B.TXT", 2}, {"SUB/INNER/DEEP.BIN", 4}, {"SUB2/X", 0}, {"_UNDER", 3}};
#ifndef _WIN32  // where a name is any bytes
    // Bytes above 127 are kept and sort after every ASCII letter.
    files["z\xE9t"] = "high";
    expected.insert(expected.end() - 1, {"Z\xE9T", 4});
#endif
    WriteTree("tree", files);
    fs::create_directories("tree/emptydir");
    Pack("out.arc", "tree", 0);
    EXPECT_EQ(List("out.arc"), expected);
    EXPECT_EQ(platform::testing::TemporariesLeft("."), std::vector<std::string>{});

    // Packing the same tree again gives the same bytes.
    std::string first = ReadFileBytes("out.arc");
    Pack("out.arc", "tree", 0);
    EXPECT_EQ(ReadFileBytes("out.arc"), first);

    ASSERT_NE(MountArchive("out.arc"), nullptr);
    DataFile file;
    EXPECT_FALSE(file.Open("emptydir", DF_READ));
    ASSERT_TRUE(file.Open("sub/inner/deep.bin", DF_MAPPED));
    EXPECT_EQ(Image(file), "deep");
}

TEST_F(ArchiveWriterTest, StoredLengthsFollowTheArchiveFlags) {
    std::string big(5000, 'q');
    WriteTree("tree", {{"big", big}, {"small", "abcdefg"}});
    for (std::uint32_t flags : {0u, DF_SCRAMBLED, DF_COMPRESSED, DF_SCRAMBLED | DF_COMPRESSED}) {
        SCOPED_TRACE(flags);
        Pack("out.arc", "tree", flags);
        Listing listing = List("out.arc");
        ASSERT_EQ(listing.size(), 2u);
        if (flags & DF_COMPRESSED) {
            EXPECT_LT(listing[0].second, 100u);
        } else {
            EXPECT_EQ(listing[0].second, 5000u);
            EXPECT_EQ(listing[1].second, 7u);
        }
        ASSERT_NE(MountArchive("out.arc"), nullptr);
        DataFile file;
        ASSERT_TRUE(file.Open("BIG", DF_READ));
        EXPECT_EQ(Image(file), big);
        file.Close();
        UnmountAllArchives();
    }
}

TEST_F(ArchiveWriterTest, NamesNoLookupCouldFindAreRefused) {
    std::string deep;
    for (int i = 0; i < 16; ++i) deep += "d/";
    std::string longPath;
    for (int i = 0; i < 4; ++i) longPath += std::string(200, 'p') + "/";
    struct Case {
        const char* what;
        std::vector<std::string> files;
        PackProblem problem;
    } cases[] = {
#ifndef _WIN32  // names that Windows file systems cannot hold
        {"backslash in a file name", {"ok", "a\\b"}, PackProblem::BackslashInName},
        {"backslash in a directory name", {"x\\y/f"}, PackProblem::BackslashInName},
        {"two names that upper-case alike", {"sub/read.me", "sub/READ.ME"}, PackProblem::SameName},
        {"a file and a directory alike", {"x/f", "X"}, PackProblem::SameName},
        {"1024-byte path", {longPath + std::string(220, 'f')}, PackProblem::PathTooLong},
#endif
        {"seventeen components", {deep + "f"}, PackProblem::TooDeep},
    };
    WriteFileBytes("old.arc", "the old archive stays");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("tree");
        std::map<std::string, std::string> files;
        for (const std::string& f : c.files) files[f] = "x";
        WriteTree("tree", files);
        PackFailure failure;
        EXPECT_FALSE(PackDirectory("old.arc", "tree", 0, &failure));
        EXPECT_EQ(failure.problem, c.problem);
        EXPECT_NE(failure.path.find("tree"), std::string::npos) << failure.path;
        EXPECT_EQ(ReadFileBytes("old.arc"), "the old archive stays");
        EXPECT_EQ(platform::testing::TemporariesLeft("."), std::vector<std::string>{});
    }
    // Just inside the limits: sixteen components and a 1023-byte path.
    fs::remove_all("tree");
    std::map<std::string, std::string> inside = {{deep.substr(0, deep.size() - 2) + "f", "x"}};
#ifndef _WIN32
    inside[longPath + std::string(219, 'f')] = "y";
#endif
    WriteTree("tree", inside);
    Pack("ok.arc", "tree", 0);
    EXPECT_EQ(List("ok.arc").size(), inside.size());
}

// The user's own files beside the archive, under names a packer might use.
const std::map<std::string, std::string> kNeighbours = {{"old.arc.previous", "mine, previous"},
                                                        {"old.arc.partial", "mine, partial"},
                                                        {"old.arc.tmp", "mine, tmp"}};

void ExpectNeighboursKept() {
    for (const auto& [name, bytes] : kNeighbours) {
        EXPECT_TRUE(fs::exists(name) && ReadFileBytes(name) == bytes) << name;
    }
    EXPECT_EQ(platform::testing::TemporariesLeft("."), std::vector<std::string>{});
}

TEST_F(ArchiveWriterTest, FailedWritesLeaveTheOldArchive) {
    WriteTree("tree", {{"a", "aaaa"}, {"b/c", "cccc"}});
    WriteFileBytes("old.arc", "the old archive stays");
    for (const auto& [name, bytes] : kNeighbours) WriteFileBytes(name, bytes);
    FaultInjectingFileServices faults;
    ScopedFileServices scope(faults);
    // Writes: a's bytes, c's bytes, then the directories. Then the complete
    // archive replaces the old one.
    for (auto [op, nth] : {std::pair{Op::Write, 1},
                           {Op::Write, 3},
                           {Op::Seek, 2},
                           {Op::Read, 2},
                           {Op::Replace, 1}}) {
        SCOPED_TRACE(std::string(platform::testing::OpName(op)) + " " + std::to_string(nth));
        faults.ClearFaults();
        faults.Inject(op, nth);
        PackFailure failure;
        EXPECT_FALSE(PackDirectory("old.arc", "tree", DF_COMPRESSED, &failure));
        EXPECT_EQ(failure.problem,
                  op == Op::Read ? PackProblem::Unreadable : PackProblem::WriteFailed);
        EXPECT_EQ(ReadFileBytes("old.arc"), "the old archive stays");
        ExpectNeighboursKept();
        EXPECT_EQ(faults.LiveHandles(), 0);
    }
    faults.ClearFaults();
    Pack("old.arc", "tree", DF_COMPRESSED);
    EXPECT_EQ(List("old.arc").size(), 2u);
    ExpectNeighboursKept();
}

TEST_F(ArchiveWriterTest, RootMustBeADirectory) {
    WriteFileBytes("plain", "x");
    PackFailure failure;
    EXPECT_FALSE(PackDirectory("out.arc", "plain", 0, &failure));
    EXPECT_EQ(failure.problem, PackProblem::NotADirectory);
    EXPECT_FALSE(PackDirectory("out.arc", "missing", 0, &failure));
    EXPECT_EQ(failure.problem, PackProblem::NotADirectory);
    EXPECT_FALSE(fs::exists("out.arc"));
}

// Packs `dir` with `options`; false, with *failure, when the pack fails.
bool PackWith(const char* archive, const char* dir, std::uint32_t flags, const PackOptions& options,
              PackFailure* failure) {
    PackEntry root;
    if (!CollectPackTree(dir, &root, failure, archive)) return false;
    root.options = &options;
    return WriteArchive(archive, root, flags, failure);
}

TEST_F(ArchiveWriterTest, ThreadsGiveTheBytesOfOneThread) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 60; ++i) {
        std::string content;
        for (unsigned j = 0; j < unsigned(i) * 997; ++j)
            content += static_cast<char>((i * 31u + j * j) % 251);
        files["d" + std::to_string(i % 7) + "/f" + std::to_string(i)] = content;
    }
    files["empty"] = "";
    WriteTree("tree", files);
    for (std::uint32_t flags : {0u, DF_SCRAMBLED, DF_COMPRESSED, DF_SCRAMBLED | DF_COMPRESSED}) {
        SCOPED_TRACE(flags);
        PackFailure failure;
        std::vector<std::string> order[2];
        std::string bytes[2];
        for (int run = 0; run < 2; ++run) {
            PackOptions options;
            options.jobs = run == 0 ? 1 : 8;
            options.stored = [&](const PackEntry& file, std::uint32_t) {
                order[run].push_back(file.source);
            };
            ASSERT_TRUE(PackWith("out.arc", "tree", flags, options, &failure))
                << DescribePackProblem(failure.problem);
            bytes[run] = ReadFileBytes("out.arc");
        }
        EXPECT_EQ(bytes[1], bytes[0]);
        EXPECT_EQ(order[1], order[0]);
        EXPECT_EQ(order[0].size(), files.size());
    }
}

TEST_F(ArchiveWriterTest, TheArchiveIsLeftOutOfTheTreeAndFilesNamedLikeTemporariesAreNot) {
    WriteTree("tree", {{"a", "aaaa"}, {"t.arc.~2", "the user's"}});
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        PackEntry root;
        PackFailure failure;
        PackLeftOut leftOut;
        ASSERT_TRUE(CollectPackTree("tree", &root, &failure, "tree/t.arc", &leftOut));
        ASSERT_EQ(root.children.size(), 2u);
        EXPECT_EQ(root.children[0].name, "A");
        EXPECT_EQ(root.children[1].name, "T.ARC.~2");
        EXPECT_EQ(leftOut.paths,
                  run == 0 ? std::vector<std::string>{} : std::vector<std::string>{"tree/t.arc"});
        ASSERT_TRUE(WriteArchive("tree/t.arc", root, DF_COMPRESSED, &failure))
            << DescribePackProblem(failure.problem) << " " << failure.path;
        EXPECT_EQ(List("tree/t.arc").size(), 2u);
    }
    EXPECT_EQ(ReadFileBytes("tree/t.arc.~2"), "the user's");
}

TEST_F(ArchiveWriterTest, EveryClashIsReportedInOneRun) {
#ifndef _WIN32
    WriteTree("tree", {{"a", "1"}, {"A", "2"}, {"sub/x", "3"}, {"sub/X", "4"}, {"Sub/y", "5"}});
    PackFailure failure;
    EXPECT_FALSE(PackDirectory("out.arc", "tree", 0, &failure));
    EXPECT_EQ(failure.problem, PackProblem::SameName);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"tree/a", "tree/A"}, {"tree/sub", "tree/Sub"}, {"tree/sub/x", "tree/sub/X"}};
    EXPECT_EQ(failure.clashes, expected);
    EXPECT_FALSE(fs::exists("out.arc"));
#endif
}

#ifndef _WIN32
// What was checked is what is packed: entries swapped for links while the
// archive is written are refused, not followed.
TEST_F(ArchiveWriterTest, EntriesSwappedForLinksDuringThePackAreRefused) {
    WriteFileBytes("secret", "outside the tree");
    for (const char* swapped : {"tree/z", "tree/zdir"}) {
        SCOPED_TRACE(swapped);
        fs::remove_all("tree");
        WriteTree("tree", {{"a", "first"}, {"z", "last"}, {"zdir/f", "in a directory"}});
        PackOptions options;
        options.stored = [&](const PackEntry& file, std::uint32_t) {
            if (file.name != "A") return;
            fs::remove_all(swapped);
            fs::create_symlink(fs::absolute(std::string(swapped) == "tree/z" ? "secret" : "."),
                               swapped);
        };
        PackFailure failure;
        EXPECT_FALSE(PackWith("out.arc", "tree", 0, options, &failure));
        EXPECT_EQ(failure.problem, PackProblem::Changed);
        EXPECT_EQ(failure.path, swapped);
        EXPECT_FALSE(fs::exists("out.arc"));
    }
}
#endif

}  // namespace
}  // namespace datafile::testing
