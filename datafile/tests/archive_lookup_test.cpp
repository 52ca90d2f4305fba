// DataFile::Open on mounted archives: both read modes under every set of
// archive flags, path matching, the order of the search and its limits.
#include <gtest/gtest.h>

#include <string>

#include "datafile/archive_file.h"
#include "datafile/archive_mount.h"
#include "datafile/data_file.h"
#include "datafile/envelope.h"
#include "datafile/image_memory.h"
#include "datafile/testing/archive_test_support.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace datafile::testing {
namespace {

using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

const std::string kMapBytes = "heightfield \x01\x02\x03 of the north map, long enough to compress";

class ArchiveLookupTest : public ::testing::Test {
  protected:
    void TearDown() override { UnmountAllArchives(); }

    // Packs the standard tree with `flags` and mounts it.
    ArchiveNode* MountStandard(std::uint32_t flags, const std::string& name = "std.arc") {
        WriteTree("tree-" + name,
                  {{"data/Maps/a.bin", kMapBytes}, {"top.txt", "top"}, {"empty", ""}});
        Pack(name, "tree-" + name, flags);
        return Mount(name);
    }
    ArchiveNode* Mount(const std::string& name) {
        ArchiveNode* node = MountArchive(name.c_str());
        EXPECT_NE(node, nullptr) << name;
        return node;
    }

    ScopedTempDir dir;
    DataFile file;
};

// What the archive stores for `content` under `flags`.
std::string StoredForm(const std::string& content, std::uint32_t flags) {
    std::string stored = content;
    if (flags & DF_COMPRESSED) {
        std::uint8_t* envelope = nullptr;
        std::uint32_t length = 0;
        EXPECT_TRUE(EncodeEnvelope(reinterpret_cast<const std::uint8_t*>(content.data()),
                                   static_cast<std::uint32_t>(content.size()), 0, &envelope,
                                   &length));
        stored.assign(reinterpret_cast<const char*>(envelope), length);
        datafile::FreeBytes(envelope);
    }
    return flags & DF_SCRAMBLED ? Scrambled(stored) : stored;
}

TEST_F(ArchiveLookupTest, EveryArchiveFlagSetOpensInBothReadModes) {
    for (std::uint32_t flags : {0u, DF_SCRAMBLED, DF_COMPRESSED, DF_SCRAMBLED | DF_COMPRESSED}) {
        SCOPED_TRACE(flags);
        ArchiveNode* node = MountStandard(flags, "a" + std::to_string(flags) + ".arc");

        // Plain read: the content after the archive's transforms, on the heap.
        ASSERT_TRUE(file.Open("data/Maps/a.bin", DF_READ));
        EXPECT_EQ(Image(file), kMapBytes);
        EXPECT_EQ(file.size, kMapBytes.size());
        EXPECT_EQ(file.capacity, file.size);
        EXPECT_EQ(file.state, DF_FROM_ARCHIVE);
        EXPECT_EQ(file.writeTime, 0u);
        EXPECT_EQ(file.fileHandle, nullptr);
        EXPECT_TRUE(file.Close());

        // Mapped: the stored bytes, as a window into the archive's view.
        ASSERT_TRUE(file.Open("data/Maps/a.bin", DF_MAPPED));
        EXPECT_EQ(Image(file), StoredForm(kMapBytes, flags));
        EXPECT_GE(file.data, node->archive->mappedBase);
        EXPECT_EQ(file.state, DF_MAPPED);
        EXPECT_EQ(file.fileHandle, nullptr);
        EXPECT_EQ(file.mappingHandle, nullptr);
        EXPECT_TRUE(file.Close());

        // An empty file is an empty image in both modes.
        ASSERT_TRUE(file.Open("empty", DF_READ));
        EXPECT_EQ(file.size, 0u);
        EXPECT_EQ(file.data, nullptr);
        ASSERT_TRUE(file.Open("empty", DF_MAPPED));
        EXPECT_EQ(file.size, StoredForm("", flags).size());
        file.Close();
        UnmountArchive(node);
    }
}

TEST_F(ArchiveLookupTest, OpenFlagsApplyOnTopOfTheArchiveFlags) {
    MountStandard(DF_COMPRESSED);
    // A mapped open with DF_COMPRESSED decodes the stored envelope itself.
    ASSERT_TRUE(file.Open("data/Maps/a.bin", DF_MAPPED | DF_COMPRESSED));
    EXPECT_EQ(Image(file), kMapBytes);
    EXPECT_EQ(file.state, DF_COMPRESSED);
    // DF_SCRAMBLED only marks the state; archive content is never unscrambled by it.
    ASSERT_TRUE(file.Open("top.txt", DF_READ | DF_SCRAMBLED));
    EXPECT_EQ(Image(file), "top");
    EXPECT_EQ(file.state, DF_FROM_ARCHIVE | DF_SCRAMBLED);
    // Decoding the already decoded content as an envelope fails the open.
    EXPECT_FALSE(file.Open("data/Maps/a.bin", DF_READ | DF_COMPRESSED));
    EXPECT_EQ(file.openFlags, 0u);
}

TEST_F(ArchiveLookupTest, PathsMatchWhateverTheirCaseAndSeparators) {
    MountStandard(0);
    const std::string top = "top";
    struct Case {
        const char* path;
        const std::string* content;  // null: not found
    } cases[] = {
        {"data/Maps/a.bin", &kMapBytes},
        {"DATA\\MAPS\\A.BIN", &kMapBytes},
        {"Data\\maps/A.bin", &kMapBytes},
        {"TOP.txt", &top},
        {"data/Maps/a.bin/more/parts", &kMapBytes},  // a file ends the lookup
        {"data//Maps/a.bin", nullptr},               // empty component
        {"/data/Maps/a.bin", nullptr},
        {"data/Maps", nullptr},  // a directory is not a file
        {"data/Maps/", nullptr},
        {"data/Maps/b.bin", nullptr},
        {"a.bin", nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(file.Open(c.path, DF_READ), c.content != nullptr) << c.path;
        if (c.content) {
            EXPECT_EQ(Image(file), *c.content) << c.path;
        }
    }
}

// Names the writer would never store, assembled by hand.
TEST_F(ArchiveLookupTest, StoredNamesCompareByteForByte) {
    std::string content = "12345";
    std::vector<HandRecord> root = {
        {1, 0, 0, "FIRST"}, {2, 0, 0, "FIRST"},   {1, 0, 0, "lower"},    {1, 0, 0, "A/B"},
        {3, 0, 0, ""},      {4, 0, 0, "CAF\xE9"}, {0, 0, kDir, "EMPTY"}, {5, 0, 0x82, "FLAGGED"},
    };
    std::uint32_t dataAt = 12 + BlockLength(root);
    std::uint32_t emptyDirAt = dataAt + 5;
    for (HandRecord& r : root) r.offset = r.flags & kDir ? emptyDirAt : dataAt;
    WriteFileBytes("hand.arc", HandArchive(0, static_cast<std::uint32_t>(root.size()),
                                           PlainBlock(root), content + Subdirectory("")));
    ArchiveNode* node = Mount("hand.arc");
    ArchiveFile& archive = *node->archive;

    struct Case {
        const char* path;
        std::uint32_t size;  // 0: not found
    } cases[] = {
        {"first", 1},                    // the first of two equal names wins
        {"lower", 0},                    // a stored lower-case letter never matches
        {"A/B", 0},     {"A\\B", 0},     // nor does a stored separator
        {"", 3},                         // an empty path is one empty component
        {"caf\xE9", 4},                  // bytes above 127 are not folded
        {"CAF\xC9", 0}, {"empty/x", 0},  // a directory without entries
    };
    for (const Case& c : cases) {
        ArchiveEntryInfo* info = archive.Lookup(c.path, nullptr);
        EXPECT_EQ(info ? info->size : 0u, c.size) << c.path;
    }
    ArchiveEntryInfo* info = archive.Lookup("flagged", nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->flags, 0x82u);
    EXPECT_EQ(info->offset, dataAt);
    // One record for every lookup, overwritten by the next hit.
    EXPECT_EQ(archive.Lookup("first", nullptr), info);
    EXPECT_EQ(info->size, 1u);
}

TEST_F(ArchiveLookupTest, SearchTakesTheDiskThenEnabledArchivesInMountOrder) {
    WriteTree("one", {{"x.txt", "from one"}});
    WriteTree("two", {{"x.txt", "from two"}, {"y.txt", "only in two"}});
    Pack("one.arc", "one", 0);
    Pack("two.arc", "two", DF_SCRAMBLED);
    ArchiveNode* one = Mount("one.arc");
    Mount("two.arc");

    ASSERT_TRUE(file.Open("x.txt", DF_READ));
    EXPECT_EQ(Image(file), "from one");
    ASSERT_TRUE(file.Open("y.txt", DF_MAPPED));
    EXPECT_EQ(Image(file), Scrambled("only in two"));

    one->enabled = 0;
    ASSERT_TRUE(file.Open("x.txt", DF_MAPPED));
    EXPECT_EQ(Image(file), Scrambled("from two"));
    one->enabled = 1;

    WriteFileBytes("x.txt", "on disk");
    ASSERT_TRUE(file.Open("x.txt", DF_READ));
    EXPECT_EQ(Image(file), "on disk");
    EXPECT_EQ(file.state, 0u);
    file.Close();

    // A write open creates the name on disk instead of looking in archives.
    ASSERT_TRUE(file.Open("y.txt", DF_WRITE));
    EXPECT_EQ(file.size, 0u);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadFileBytes("y.txt"), "");
}

TEST_F(ArchiveLookupTest, RetiredCopyIsTriedOnlyAfterEveryArchiveMissed) {
    MountStandard(0);
    WriteTree("OLDCRAP", {{"top.txt", "retired top"}, {"gone.txt", "retired"}});
    ASSERT_TRUE(file.Open("top.txt", DF_READ));
    EXPECT_EQ(Image(file), "top");
    EXPECT_EQ(ReadFileBytes("OLDCRAP/top.txt"), "retired top");

    ASSERT_TRUE(file.Open("gone.txt", DF_READ));
    EXPECT_EQ(Image(file), "retired");
    EXPECT_EQ(file.state, 0u);
    EXPECT_FALSE(std::filesystem::exists("OLDCRAP/gone.txt"));
}

// A file ends the lookup at its component, which lets a path reach the
// lookup's limits without a deep tree.
TEST_F(ArchiveLookupTest, LongestAndDeepestPathsStillFound) {
    MountStandard(0);
    ArchiveFile& archive = *g_archiveList->archive;
    std::string longest = "top.txt/" + std::string(1023 - 8, 'x');
    ASSERT_EQ(longest.size(), 1023u);
    EXPECT_NE(archive.Lookup(longest.c_str(), nullptr), nullptr);
    EXPECT_EQ(archive.Lookup((longest + "x").c_str(), nullptr), nullptr);

    std::string deepest = "top.txt";
    for (int i = 1; i < 16; ++i) deepest += "/x";
    EXPECT_NE(archive.Lookup(deepest.c_str(), nullptr), nullptr);
    EXPECT_EQ(archive.Lookup((deepest + "/x").c_str(), nullptr), nullptr);
}

TEST_F(ArchiveLookupTest, DeepTreeRoundTrips) {
    std::string path;
    for (int i = 0; i < 15; ++i) path += "d" + std::to_string(i) + "/";
    WriteTree("deep", {{path + "leaf", "bottom"}});
    Pack("deep.arc", "deep", DF_SCRAMBLED | DF_COMPRESSED);
    Mount("deep.arc");
    std::uint8_t* content = nullptr;
    ArchiveEntryInfo* info = g_archiveList->archive->Lookup((path + "LEAF").c_str(), &content);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(content), info->size), "bottom");
    datafile::FreeBytes(content);
}

}  // namespace
}  // namespace datafile::testing
