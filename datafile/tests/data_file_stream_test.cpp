// Reading and writing the in-memory image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "datafile/data_file.h"
#include "datafile/image_memory.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace datafile::testing {
namespace {

using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

// Opens `bytes` as a plain read of a fresh file.
class StreamTest : public ::testing::Test {
  protected:
    // Can be called repeatedly in one test: a plain read keeps no handle on "in", so the file can
    // be rewritten while the old image is still open. The ASSERT leaves only this helper, not the
    // calling test.
    void Load(const std::string& bytes) {
        WriteFileBytes("in", bytes);
        ASSERT_TRUE(file.Open("in", DF_READ));
    }
    // Needs a max of at least 2. With 1 there is room for the terminating zero only, ReadLine
    // consumes nothing, and the loop would not end.
    std::vector<std::string> Lines(std::int32_t max) {
        std::vector<std::string> lines;
        std::vector<char> buf(static_cast<std::size_t>(max));
        while (file.position < file.size) {
            file.ReadLine(buf.data(), max);
            lines.emplace_back(buf.data());
        }
        return lines;
    }
    // Declared before the file object, so the directory still exists when that object's destructor
    // writes an image back.
    ScopedTempDir dir;
    DataFile file;
};

TEST_F(StreamTest, ReadCopiesWhatRemainsAndNoMore) {
    Load("abcdef");
    char buf[16] = {};
    file.Read(buf, 0);
    EXPECT_EQ(file.position, 0u);
    file.Read(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    // The dots show which bytes Read leaves alone: it reports no count, so a short read is visible
    // only in the position and in the untouched rest of the buffer.
    std::memset(buf, '.', sizeof buf);
    file.Read(buf, 10);
    EXPECT_EQ(std::string(buf, 3), "ef.");
    EXPECT_EQ(file.position, file.size);
    file.Read(buf, 10);
    EXPECT_EQ(file.position, 6u);
}

TEST_F(StreamTest, OnlyCrLfEndsALine) {
    // In "\r\r\n" the first CR belongs to the text and the second to the line end. A final CR LF
    // adds no empty line after it, since the position has then reached the size.
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\nb\r\n", {"a\nb"}}, {"\r\r\n", {"\r"}},         {"\r\n", {""}},
        {"x\r\ny", {"x", "y"}}, {"x\r\ny\r", {"x", "y\r"}}, {"\r\n\r\nz", {"", "", "z"}},
    };
    for (const Case& c : cases) {
        Load(c.bytes);
        EXPECT_EQ(Lines(256), c.lines) << ::testing::PrintToString(c.bytes);
    }
}

TEST_F(StreamTest, LongLinesArriveInPiecesAndSplitPairsAreNotRecognised) {
    std::string l255(255, 'a'), l254(254, 'b'), l300(300, 'c');
    Load(l255 + "\r\n");
    // A buffer of 256 takes 255 characters and a zero. The 255 letters fill it before the line end
    // is seen, so the next call finds only CR LF and returns an empty line.
    EXPECT_EQ(Lines(256), (std::vector<std::string>{l255, ""}));
    Load(l254 + "\r\nx");
    // Here 254 letters and the CR fill the 255 places. The LF starts the next piece, and alone it
    // ends nothing.
    EXPECT_EQ(Lines(256), (std::vector<std::string>{l254 + "\r", "\nx"}));
    Load(l300 + "\r\n");
    EXPECT_EQ(Lines(256), (std::vector<std::string>{std::string(255, 'c'), std::string(45, 'c')}));
}

TEST_F(StreamTest, ReadLineAtTheEndOrWithTinyBuffers) {
    Load("ab");
    char buf[4] = {'?', '?', '?', '?'};
    file.ReadLine(buf, 1);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(file.position, 0u);
    buf[0] = '?';
    file.ReadLine(buf, 0);
    file.ReadLine(buf, -5);
    EXPECT_EQ(buf[0], '?') << "a buffer of no room must not be written";
    file.ReadLine(buf, 2);
    EXPECT_STREQ(buf, "a");
    // The first of these two calls takes the remaining "b"; the second is at the end and gives an
    // empty string without moving.
    file.ReadLine(buf, 4);
    file.ReadLine(buf, 4);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(file.position, 2u);
}

TEST_F(StreamTest, WriteGrowsByWholeStepsFromTheOldCapacity) {
    ASSERT_TRUE(file.Open("new", DF_WRITE));
    EXPECT_EQ(file.capacity, 0u);
    file.Write("x", 1);
    EXPECT_EQ(file.capacity, 0x10000u);

    DataFile big;
    ASSERT_TRUE(big.Open("big", DF_WRITE));
    std::vector<char> block(0x10001, 'b');
    big.Write(block.data(), static_cast<std::uint32_t>(block.size()));
    // 0x10001 bytes are one too many for a single step of 0x10000, so two steps are added at once.
    EXPECT_EQ(big.capacity, 0x20000u);
    EXPECT_EQ(big.size, 0x10001u);

    WriteFileBytes("hundred", std::string(100, 'h'));
    DataFile existing;
    ASSERT_TRUE(existing.Open("hundred", DF_WRITE));
    existing.Write(std::string(101, 'n').data(), 101);
    // Steps are added to the old capacity and not rounded to a multiple: 101 bytes exceed the 100
    // read in, which gives 100 + 65536 = 65636.
    EXPECT_EQ(existing.capacity, 100u + 0x10000u);
}

// The block behind a growing image is reallocated a few times only, however
// many growth steps it takes, and a refused step leaves it as it was.
TEST(GrowBytes, GrowsTheBlockByHalfItsRoomAndKeepsItOnRefusal) {
    // The real size of the block, which GrowBytes updates through the pointer. It may run ahead of
    // the size asked for, and that is what saves reallocations.
    std::size_t room = 0;
    void* block = datafile::GrowBytes(nullptr, kDataFileGrowthStep, &room, kDataFileGrowthStep);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(room, kDataFileGrowthStep);
    static_cast<char*>(block)[0] = 'k';
    int reallocations = 0;
    for (std::size_t size = 2 * kDataFileGrowthStep; size <= 1024 * kDataFileGrowthStep;
         size += kDataFileGrowthStep) {
        std::size_t before = room;
        block = datafile::GrowBytes(block, size, &room, kDataFileGrowthStep);
        ASSERT_NE(block, nullptr);
        ASSERT_GE(room, size);
        if (room != before) ++reallocations;
    }
    // From 1 step to 1024, growth by half takes about 18 reallocations, as 1.5 to the 17th is
    // roughly 985. Growing by single steps would take 1023.
    EXPECT_LE(reallocations, 20);

    std::size_t kept = room;
    datafile::SetAllocationFilter([](std::size_t) { return false; });
    // The result must not be assigned to block here: null means refusal, and the old block still
    // belongs to the caller, who frees it below.
    EXPECT_EQ(datafile::GrowBytes(block, kept + 1, &room, 1), nullptr);
    EXPECT_EQ(datafile::GrowBytes(block, kept, &room, 1), nullptr) << "every step asks the seam";
    datafile::SetAllocationFilter(nullptr);
    EXPECT_EQ(room, kept);
    EXPECT_EQ(static_cast<char*>(block)[0], 'k');
    datafile::FreeBytes(block);
}

TEST_F(StreamTest, WriteOverwritesAndSizeNeverShrinks) {
    WriteFileBytes("f", "0123456789");
    ASSERT_TRUE(file.Open("f", DF_WRITE));
    file.Write("ab", 2);
    EXPECT_EQ(file.size, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), 10), "ab23456789");
    file.WriteLine("");
    file.WriteLine("tail!!");
    EXPECT_EQ(file.size, 12u);
    // "ab" covers offsets 0 and 1, the empty line's CR LF 2 and 3, "tail!!" 4 to 9, and its CR LF
    // 10 and 11. Only those last two bytes enlarge the image, from 10 to 12.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), 12), "ab\r\ntail!!\r\n");
}

// Images of several huge pages, of sizes that end inside a page, take the
// paths on which the system is told how their memory will be filled: what is
// read and what is written must still be the file's bytes, to the last one.
TEST_F(StreamTest, ImagesLargerThanHugePagesReadAndWriteBackWhole) {
    for (std::size_t length : {std::size_t{5} << 20, (std::size_t{5} << 20) + 4097}) {
        std::string bytes(length, '\0');
        // The first term repeats every 256 bytes, so alone it would make all 4 KiB pages equal.
        // The second adds one per page: byte 0 is 0 and byte 4096 is 1, so neighbouring pages that
        // were swapped would show.
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 131 + i / 4096);
        Load(bytes);
        ASSERT_EQ(file.size, length);
        EXPECT_EQ(std::memcmp(file.data, bytes.data(), length), 0) << length;

        DataFile out;
        // In the second pass "out" still holds the 5 MiB of the first, so that pass overwrites an
        // image and then grows it by 4097 bytes.
        ASSERT_TRUE(out.Open("out", DF_WRITE));
        // Pieces that straddle the growth steps and the pages.
        for (std::size_t done = 0; done < length; done += 3001) {
            // The last piece is shorter: 5242880 bytes are 1747 pieces of 3001 and one of 133.
            std::size_t piece = std::min<std::size_t>(3001, length - done);
            out.Write(bytes.data() + done, static_cast<std::uint32_t>(piece));
        }
        ASSERT_TRUE(out.Close());
        EXPECT_EQ(platform::testing::ReadFileBytes("out"), bytes) << length;
        file.Close();
    }
}

TEST_F(StreamTest, WriteIntoAMappedOrClosedImageIsRefusedAndReported) {
    Load("abc");
    file.Close();
    ASSERT_TRUE(file.Open("in", DF_MAPPED));
    file.Write("zz", 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), 3), "abc");
    // There is nothing to write back for a mapped image, yet Close returns false, because that is
    // how the refused write reaches a caller who did not look at the object.
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(platform::testing::ReadFileBytes("in"), "abc");
}

}  // namespace
}  // namespace datafile::testing
