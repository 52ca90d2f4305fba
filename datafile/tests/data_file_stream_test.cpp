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
    void Load(const std::string& bytes) {
        WriteFileBytes("in", bytes);
        ASSERT_TRUE(file.Open("in", DF_READ));
    }
    std::vector<std::string> Lines(std::int32_t max) {
        std::vector<std::string> lines;
        std::vector<char> buf(static_cast<std::size_t>(max));
        while (file.position < file.size) {
            file.ReadLine(buf.data(), max);
            lines.emplace_back(buf.data());
        }
        return lines;
    }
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
    std::memset(buf, '.', sizeof buf);
    file.Read(buf, 10);
    EXPECT_EQ(std::string(buf, 3), "ef.");
    EXPECT_EQ(file.position, file.size);
    file.Read(buf, 10);
    EXPECT_EQ(file.position, 6u);
}

TEST_F(StreamTest, OnlyCrLfEndsALine) {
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
    EXPECT_EQ(Lines(256), (std::vector<std::string>{l255, ""}));
    Load(l254 + "\r\nx");
    EXPECT_EQ(Lines(256), (std::vector<std::string>{l254 + "\r", "\nx"}));
    Load(l300 + "\r\n");
    EXPECT_EQ(Lines(256), (std::vector<std::string>{std::string(255, 'c'), std::string(45, 'c')}));
}

// Bytes that put line ends, cuts and zero bytes everywhere a line reader can
// go wrong.
std::vector<std::string> TrickyLines() {
    const std::string zero("a\0b\r\nc", 6);
    const std::string zeros("x\0\r\nyz\r\n\0w\0\r\n\0", 13);
    std::vector<std::string> cases = {
        "a\nb\r\n",
        "\r\r\n",
        "\r\n\r\nz",
        "x\r\ny\r",
        zero,
        zeros,
        std::string(254, 'b') + "\r\nx",
        std::string(255, 'a') + "\r\n",
        std::string(253, 'c') + "\r\n" + std::string(600, 'd'),
        // Pairs split by 64-byte boundaries of the image, at its end and past
        // the cut of a long line.
        std::string(63, 'e') + "\r\n" + std::string(62, 'f') + "\r\n\r\n",
        std::string(62, 'g') + "\r\n\n\r" + std::string(59, 'h') + "\r\n\r",
        std::string(127, 'i') + "\r\n" + std::string(126, 'j') + "\r",
        std::string(200, 'k') + "\n\r\r\n" + std::string(60, 'l') + "\r\n",
    };
    // Dense CRs, LFs and zeros put line ends at every offset of a block.
    std::uint32_t seed = 12345;
    for (int n = 0; n < 12; ++n) {
        std::string bytes;
        for (int i = 0; i < 40 + 97 * n; ++i) {
            seed = seed * 1103515245u + 12345u;
            bytes += "\r\r\n\na\0"[(seed >> 16) % 6];
        }
        cases.push_back(bytes);
    }
    return cases;
}

// TakeLine is ReadLine without the copy: the same pieces, consumed the same
// way, and a line it marks as followed by CR LF is written back unchanged.
TEST_F(StreamTest, TakeLineSeesWhatReadLineCopies) {
    const std::vector<std::string> cases = TrickyLines();
    for (const std::string& bytes : cases) {
        for (std::int32_t max : {1, 2, 3, 256}) {
            SCOPED_TRACE(::testing::PrintToString(bytes) + " max " + std::to_string(max));
            WriteFileBytes("in", bytes);
            DataFile copied, seen;
            ASSERT_TRUE(copied.Open("in", DF_READ));
            ASSERT_TRUE(seen.Open("in", DF_READ));
            std::vector<char> buf(static_cast<std::size_t>(max));
            for (int piece = 0; piece < 1000 && copied.position < copied.size; ++piece) {
                std::uint32_t from = seen.position;
                copied.ReadLine(buf.data(), max);
                DataFile::LineView line = seen.TakeLine(max);
                ASSERT_EQ(std::string(line.text, line.length), std::string(buf.data()));
                ASSERT_EQ(seen.position, copied.position);
                std::string consumed = bytes.substr(from, seen.position - from);
                EXPECT_EQ(line.crLfFollows, consumed == std::string(buf.data()) + "\r\n");
            }
        }
    }
    DataFile empty;
    WriteFileBytes("nothing", "");
    ASSERT_TRUE(empty.Open("nothing", DF_READ));
    DataFile::LineView line = empty.TakeLine(256);
    EXPECT_EQ(line.length, 0u);
    EXPECT_FALSE(line.crLfFollows);
}

// TakeWholeLines takes exactly the lines TakeLine would, as long as each is
// whole and accepted, and leaves the next for TakeLine.
TEST_F(StreamTest, TakeWholeLinesTakesWhatTakeLineWouldUpToTheFirstOther) {
    for (const std::string& bytes : TrickyLines()) {
        for (std::int32_t max : {1, 2, 3, 5, 256}) {
            // Refusing one-byte lines, and every second or third line asked
            // about, stops the runs in every place.
            for (int every : {0, 2, 3}) {
                SCOPED_TRACE(::testing::PrintToString(bytes) + " max " + std::to_string(max) +
                             " every " + std::to_string(every));
                WriteFileBytes("in", bytes);
                DataFile one, bulk;
                ASSERT_TRUE(one.Open("in", DF_READ));
                ASSERT_TRUE(bulk.Open("in", DF_READ));
                int asked = 0;
                const char* refused = nullptr;
                auto accept = [&](const char* text, std::uint32_t length) {
                    bool pass = length != 1 && (every == 0 || ++asked % every != 0);
                    if (!pass) refused = text;
                    return pass;
                };
                // Each round consumes a byte at least, when a character fits.
                for (std::size_t round = 0; round <= bytes.size() && bulk.position < bulk.size;
                     ++round) {
                    refused = nullptr;
                    std::uint32_t taken = bulk.TakeWholeLines(max, accept);
                    for (std::uint32_t i = 0; i < taken; ++i) {
                        ASSERT_TRUE(one.TakeLine(max).crLfFollows);
                    }
                    ASSERT_EQ(bulk.position, one.position);
                    if (bulk.position >= bulk.size) break;
                    // The line it stopped at is not whole, or was refused.
                    DataFile::LineView expected = one.TakeLine(max);
                    if (expected.crLfFollows) {
                        ASSERT_EQ(refused,
                                  reinterpret_cast<const char*>(bulk.data) +
                                      (expected.text - reinterpret_cast<const char*>(one.data)));
                    }
                    DataFile::LineView line = bulk.TakeLine(max);
                    ASSERT_EQ(std::string(line.text, line.length),
                              std::string(expected.text, expected.length));
                    ASSERT_EQ(bulk.position, one.position);
                }
                // A reader with room for no character makes no progress.
                if (max >= 2) {
                    EXPECT_EQ(bulk.position, bulk.size);
                }
            }
        }
    }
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
    EXPECT_EQ(big.capacity, 0x20000u);
    EXPECT_EQ(big.size, 0x10001u);

    WriteFileBytes("hundred", std::string(100, 'h'));
    DataFile existing;
    ASSERT_TRUE(existing.Open("hundred", DF_WRITE));
    existing.Write(std::string(101, 'n').data(), 101);
    EXPECT_EQ(existing.capacity, 100u + 0x10000u);
}

// The block behind a growing image is reallocated a few times only, however
// many growth steps it takes, and a refused step leaves it as it was.
TEST(GrowBytes, GrowsTheBlockByHalfItsRoomAndKeepsItOnRefusal) {
    std::size_t room = 0;
    void* block = datafile::GrowBytes(nullptr, kDataFileGrowthStep, &room);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(room, kDataFileGrowthStep);
    static_cast<char*>(block)[0] = 'k';
    int reallocations = 0;
    for (std::size_t size = 2 * kDataFileGrowthStep; size <= 1024 * kDataFileGrowthStep;
         size += kDataFileGrowthStep) {
        std::size_t before = room;
        block = datafile::GrowBytes(block, size, &room);
        ASSERT_NE(block, nullptr);
        ASSERT_GE(room, size);
        if (room != before) ++reallocations;
    }
    EXPECT_LE(reallocations, 20);

    std::size_t kept = room;
    datafile::SetAllocationFilter([](std::size_t) { return false; });
    EXPECT_EQ(datafile::GrowBytes(block, kept + 1, &room), nullptr);
    EXPECT_EQ(datafile::GrowBytes(block, kept, &room), nullptr) << "every step asks the seam";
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
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), 12), "ab\r\ntail!!\r\n");
}

// Images of several huge pages, of sizes that end inside a page, take the
// paths on which the system is told how their memory will be filled: what is
// read and what is written must still be the file's bytes, to the last one.
TEST_F(StreamTest, ImagesLargerThanHugePagesReadAndWriteBackWhole) {
    for (std::size_t length : {std::size_t{5} << 20, (std::size_t{5} << 20) + 4097}) {
        std::string bytes(length, '\0');
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 131 + i / 4096);
        Load(bytes);
        ASSERT_EQ(file.size, length);
        EXPECT_EQ(std::memcmp(file.data, bytes.data(), length), 0) << length;

        DataFile out;
        ASSERT_TRUE(out.Open("out", DF_WRITE));
        // Pieces that straddle the growth steps and the pages.
        for (std::size_t done = 0; done < length; done += 3001) {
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
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(platform::testing::ReadFileBytes("in"), "abc");
}

}  // namespace
}  // namespace datafile::testing
