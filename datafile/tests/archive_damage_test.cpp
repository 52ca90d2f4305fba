// Damaged archives and failing reads: every one is a miss, with nothing read
// out of bounds (run under the address sanitizer to see that), nothing
// allocated beyond the archive's size and nothing left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "datafile/archive_listing.h"
#include "datafile/archive_mount.h"
#include "datafile/data_file.h"
#include "datafile/image_memory.h"
#include "datafile/testing/archive_test_support.h"
#include "platform/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace datafile::testing {
namespace {

using platform::ScopedFileServices;
using platform::testing::FaultInjectingFileServices;
using platform::testing::FaultKind;
using platform::testing::Op;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

std::size_t g_largestAllocation = 0;
bool RecordAllocation(std::size_t size) {
    g_largestAllocation = std::max(g_largestAllocation, size);
    return true;
}

// A root holding the file F and the directory D, which holds F too.
struct Layout {
    std::string content = "hello";
    std::uint32_t fileValue = 5;
    std::uint32_t fileOffset = 0;  // 0: where the content lies
    std::uint32_t rootCount = 2;
    std::uint32_t dirCount = 1;
    std::uint32_t dirOffset = 0;  // 0: where D's header lies
    std::uint32_t flags = 0;

    std::string Build() const {
        std::vector<HandRecord> root = {{fileValue, 0, 0, "F"}, {dirCount, 0, kDir, "D"}};
        std::uint32_t contentAt = 12 + BlockLength(root);
        std::uint32_t headerAt = contentAt + static_cast<std::uint32_t>(content.size());
        std::uint32_t fileAt = fileOffset ? fileOffset : contentAt;
        root[0].offset = fileAt;
        root[1].offset = dirOffset ? dirOffset : headerAt;
        std::string sub = PlainBlock({{fileValue, fileAt, 0, "F"}});
        return HandArchive(flags, rootCount, PlainBlock(root), content + Subdirectory(sub));
    }
};

// Overwrites the word at `offset` of an archive with a scrambled `value`.
std::string WithScrambledWord(std::string bytes, std::size_t offset, std::uint32_t value) {
    return bytes.replace(offset, 4, Scrambled(Word(value)));
}

// The root block of Layout with its plain bytes changed by `edit`.
template <typename Edit>
std::string WithRootBlock(Edit edit) {
    std::string bytes = Layout().Build();
    std::uint32_t length = BlockLength({{5, 0, 0, "F"}, {1, 0, kDir, "D"}});
    std::string block = Scrambled(bytes.substr(12, length));
    edit(block);
    return bytes.substr(0, 8) + Scrambled(Word(static_cast<std::uint32_t>(block.size()))) +
           Scrambled(block) + bytes.substr(12 + length);
}

class ArchiveDamageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_largestAllocation = 0;
        datafile::SetAllocationFilter(RecordAllocation);
    }
    void TearDown() override {
        datafile::SetAllocationFilter(nullptr);
        UnmountAllArchives();
    }
    ScopedTempDir dir;
};

TEST_F(ArchiveDamageTest, UndamagedLayoutIsFound) {
    WriteFileBytes("ok.arc", Layout().Build());
    ASSERT_NE(MountArchive("ok.arc"), nullptr);
    DataFile file;
    for (const char* path : {"F", "D/F"}) {
        ASSERT_TRUE(file.Open(path, DF_READ)) << path;
        EXPECT_EQ(Image(file), "hello");
    }
}

TEST_F(ArchiveDamageTest, DamagedArchivesAreMisses) {
    Layout fileTooLong;
    fileTooLong.fileValue = 1000;
    Layout offsetWraps;
    offsetWraps.fileOffset = 0xFFFFFFF0u;
    Layout headerPastEnd;
    headerPastEnd.dirOffset = static_cast<std::uint32_t>(Layout().Build().size()) - 2;
    Layout rootCountTooLarge;
    rootCountTooLarge.rootCount = 1000;
    Layout dirCountTooLarge;
    dirCountTooLarge.dirCount = 1000;
    Layout envelopeTooShort;
    envelopeTooShort.flags = DF_COMPRESSED;
    envelopeTooShort.content = "abc";
    envelopeTooShort.fileValue = 3;
    Layout envelopeDamaged;
    envelopeDamaged.flags = DF_COMPRESSED;
    envelopeDamaged.content = Word(5) + "not a zlib stream";
    envelopeDamaged.fileValue = static_cast<std::uint32_t>(envelopeDamaged.content.size());

    std::string good = Layout().Build();
    std::uint32_t blockLength = BlockLength({{5, 0, 0, "F"}, {1, 0, kDir, "D"}});
    std::uint32_t dirHeaderAt = 12 + blockLength + 5;
    struct Case {
        const char* what;
        std::string bytes;
        const char* path;
        bool onlyLoading = false;  // the stored bytes are in place; only decoding fails
    } cases[] = {
        {"root count larger than its block", rootCountTooLarge.Build(), "F"},
        {"subdirectory count larger than its block", dirCountTooLarge.Build(), "D/F"},
        {"root block longer than the archive", WithScrambledWord(good, 8, 0x7FFFFFF0u), "F"},
        {"root block one byte past the end",
         WithScrambledWord(good, 8, static_cast<std::uint32_t>(good.size()) - 12 + 1), "F"},
        {"subdirectory block longer than the archive",
         WithScrambledWord(good, dirHeaderAt, 0xFFFFFFFFu), "D/F"},
        {"subdirectory header past the end", headerPastEnd.Build(), "D/F"},
        {"stored length past the end", fileTooLong.Build(), "F"},
        {"offset plus length wraps around", offsetWraps.Build(), "F"},
        {"table entry past the block",
         WithRootBlock([](std::string& b) { b.replace(0, 4, Word(0xFFFFu)); }), "F"},
        {"record's fixed part past the block", WithRootBlock([](std::string& b) {
             b.replace(0, 4, Word(static_cast<std::uint32_t>(b.size()) - 5));
         }),
         "F"},
        {"name runs past the block", WithRootBlock([](std::string& b) { b.pop_back(); }), "D/F"},
        {"envelope shorter than its length field", envelopeTooShort.Build(), "F", true},
        {"envelope with a damaged stream", envelopeDamaged.Build(), "F", true},
        {"archive cut inside the root block", good.substr(0, 20), "F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes("bad.arc", c.bytes);
        ArchiveNode* node = MountArchive("bad.arc");
        ASSERT_NE(node, nullptr);
        g_largestAllocation = 0;

        EXPECT_EQ(node->archive->Lookup(c.path, nullptr) != nullptr, c.onlyLoading);
        std::uint8_t* out = nullptr;
        EXPECT_EQ(node->archive->Lookup(c.path, &out), nullptr);
        EXPECT_EQ(out, nullptr);
        DataFile file;
        EXPECT_FALSE(file.Open(c.path, DF_READ));
        EXPECT_EQ(file.data, nullptr);
        EXPECT_EQ(file.Open(c.path, DF_MAPPED), c.onlyLoading);
        file.Close();
        EXPECT_LE(g_largestAllocation, c.bytes.size());
        UnmountArchive(node);
    }
}

// The lookup keeps its rule (a negative count is no entries), and the lister, which the
// verbs that check an archive share, calls such a count damage.
TEST_F(ArchiveDamageTest, NegativeEntryCountMeansNoEntriesAndIsDamageToTheLister) {
    for (std::uint32_t count : {0x80000000u, 0x80000003u, 0xFF000003u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        Layout negative;
        negative.rootCount = count;
        WriteFileBytes("neg.arc", negative.Build());
        ArchiveNode* node = MountArchive("neg.arc");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->archive->Lookup("F", nullptr), nullptr);
        int files = 0;
        EXPECT_FALSE(
            ListArchiveFiles(*node->archive, [&](const char*, std::uint32_t) { ++files; }));
        EXPECT_EQ(files, 0);
        UnmountArchive(node);
    }
}

// D holds itself: a lookup stops at its component limit, the lister at the
// depth a lookup can reach.
TEST_F(ArchiveDamageTest, DirectoryThatHoldsItselfEnds) {
    std::vector<HandRecord> root = {{1, 0, kDir, "D"}};
    std::uint32_t headerAt = 12 + BlockLength(root);
    root[0].offset = headerAt;
    std::string self = PlainBlock({{1, headerAt, kDir, "D"}});
    WriteFileBytes("loop.arc", HandArchive(0, 1, PlainBlock(root), Subdirectory(self)));
    ArchiveNode* node = MountArchive("loop.arc");
    ASSERT_NE(node, nullptr);
    std::string deep = "D";
    for (int i = 0; i < 20; ++i) deep += "/D";
    EXPECT_EQ(node->archive->Lookup(deep.c_str(), nullptr), nullptr);
    EXPECT_FALSE(ListArchiveFiles(*node->archive, [](const char*, std::uint32_t) {}));
}

// Ten directory entries per level, all sharing the next level's block, fifteen
// levels deep: without a check the listing repeats the shared subtree 10^15
// times. Lookups still take their one path through the levels.
TEST_F(ArchiveDamageTest, ListerStopsAtADirectoryBlockReachedTwice) {
    constexpr int kLevels = 15;
    // Level `index` as plain bytes; the offsets of the next level's header
    // and of F's content do not change the block's length.
    std::vector<std::uint32_t> headerAt(kLevels + 1);
    std::uint32_t contentAt = 0;
    auto level = [&](int index) {
        if (index == kLevels) return PlainBlock({{2, contentAt, 0, "F"}});
        std::uint32_t count = index + 1 == kLevels ? 1 : 10;
        return PlainBlock(std::vector<HandRecord>(10, {count, headerAt[index + 1], kDir, "D"}));
    };
    std::uint32_t at = 12 + static_cast<std::uint32_t>(level(0).size());
    for (int index = 1; index <= kLevels; ++index) {
        headerAt[index] = at;
        at += 4 + static_cast<std::uint32_t>(level(index).size());
    }
    contentAt = at;
    std::string rest;
    for (int index = 1; index <= kLevels; ++index) rest += Subdirectory(level(index));
    std::string bytes = HandArchive(0, 10, level(0), rest + "ok");
    WriteFileBytes("shared.arc", bytes);
    ArchiveNode* node = MountArchive("shared.arc");
    ASSERT_NE(node, nullptr);

    std::string deep;
    for (int i = 0; i < kLevels; ++i) deep += "D/";
    DataFile file;
    ASSERT_TRUE(file.Open((deep + "F").c_str(), DF_READ));
    EXPECT_EQ(Image(file), "ok");
    int visits = 0;
    EXPECT_FALSE(ListArchiveFiles(*node->archive, [&](const char*, std::uint32_t) { ++visits; }));
    EXPECT_EQ(visits, 1);
}

// Table entries that share one record would print it once per entry.
TEST_F(ArchiveDamageTest, ListerStopsAtARecordReachedTwice) {
    std::string block = PlainBlock({{5, 0, 0, "F"}, {5, 0, 0, "G"}});
    std::uint32_t contentAt = 12 + static_cast<std::uint32_t>(block.size());
    block = PlainBlock({{5, contentAt, 0, "F"}, {5, contentAt, 0, "G"}});
    block.replace(4, 4, block.substr(0, 4));
    WriteFileBytes("twice.arc", HandArchive(0, 2, block, "hello"));
    ArchiveNode* node = MountArchive("twice.arc");
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->archive->Lookup("F", nullptr), nullptr);
    int visits = 0;
    EXPECT_FALSE(ListArchiveFiles(*node->archive, [&](const char*, std::uint32_t) { ++visits; }));
    EXPECT_EQ(visits, 1);
}

// Names are compared up to the first differing byte: a record whose name
// runs to the block's end without a terminator does not hide the records
// after it from a lookup whose component differs from it.
TEST_F(ArchiveDamageTest, UnterminatedNameThatDiffersEarlyDoesNotEndTheScan) {
    std::vector<HandRecord> records = {{5, 0, 0, "F"}, {5, 0, 0, "LONG"}};
    std::uint32_t contentAt = 12 + BlockLength(records) - 1;
    records[0].offset = records[1].offset = contentAt;
    std::string block = PlainBlock(records);
    // The second record goes first in the table and loses its terminator.
    std::string table = block.substr(4, 4) + block.substr(0, 4);
    block = table + block.substr(8, block.size() - 9);
    WriteFileBytes("long.arc", HandArchive(0, 2, block, "hello"));
    ArchiveNode* node = MountArchive("long.arc");
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->archive->Lookup("F", nullptr), nullptr);
    EXPECT_EQ(node->archive->Lookup("LONG", nullptr), nullptr);
    EXPECT_FALSE(ListArchiveFiles(*node->archive, [](const char*, std::uint32_t) {}));
}

TEST_F(ArchiveDamageTest, FailedSeeksAndReadsAreMissesAndLeaveTheArchiveUsable) {
    WriteTree("tree", {{"D/F", "hello"}});
    Pack("faults.arc", "tree", DF_SCRAMBLED | DF_COMPRESSED);
    ArchiveNode* node = MountArchive("faults.arc");
    ASSERT_NE(node, nullptr);
    FaultInjectingFileServices faults;
    ScopedFileServices scope(faults);

    // Reads: root count, root length, root block, D's length, D's block, F's bytes.
    struct Case {
        Op op;
        int nth;
        FaultKind kind;
    } cases[] = {
        {Op::Seek, 1, FaultKind::Fail},  {Op::Seek, 2, FaultKind::Fail},
        {Op::Seek, 3, FaultKind::Fail},  {Op::Read, 1, FaultKind::Fail},
        {Op::Read, 2, FaultKind::Short}, {Op::Read, 3, FaultKind::Short},
        {Op::Read, 4, FaultKind::Fail},  {Op::Read, 5, FaultKind::Short},
        {Op::Read, 6, FaultKind::Short},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(platform::testing::OpName(c.op)) + " " + std::to_string(c.nth));
        faults.ClearFaults();
        faults.Inject(c.op, c.nth, c.kind);
        int injected = faults.FaultsInjected();
        DataFile file;
        EXPECT_FALSE(file.Open("d/f", DF_READ));
        EXPECT_EQ(file.data, nullptr);
        EXPECT_EQ(faults.FaultsInjected(), injected + 1);
        faults.ClearFaults();
        ASSERT_TRUE(file.Open("d/f", DF_READ));
        EXPECT_EQ(Image(file), "hello");
    }
}

}  // namespace
}  // namespace datafile::testing
