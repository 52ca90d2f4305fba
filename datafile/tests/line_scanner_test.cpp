// The line scanner: TakeLine and TakeWholeLines see the lines ReadLine copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/data_file.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace datafile::testing {
namespace {

using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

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
TEST(LineScannerTest, TakeLineSeesWhatReadLineCopies) {
    ScopedTempDir dir;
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
TEST(LineScannerTest, TakeWholeLinesTakesWhatTakeLineWouldUpToTheFirstOther) {
    ScopedTempDir dir;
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

// What the scanner keeps about the image serves the positions after the one it
// learnt it at: a caller that sets `position` back is served from the image.
TEST(LineScannerTest, TakeLineAfterThePositionWentBackSeesWhatReadLineCopies) {
    ScopedTempDir dir;
    for (const std::string& bytes : TrickyLines()) {
        WriteFileBytes("in", bytes);
        DataFile copied, seen;
        ASSERT_TRUE(copied.Open("in", DF_READ));
        ASSERT_TRUE(seen.Open("in", DF_READ));
        char buf[256];
        for (std::uint32_t back = 0; back < seen.size; ++back) {
            SCOPED_TRACE(::testing::PrintToString(bytes) + " back to " + std::to_string(back));
            while (seen.position < seen.size) seen.TakeLine(256);
            seen.position = copied.position = back;
            copied.ReadLine(buf, 256);
            DataFile::LineView line = seen.TakeLine(256);
            ASSERT_EQ(std::string(line.text, line.length), std::string(buf));
            ASSERT_EQ(seen.position, copied.position);
        }
    }
}

// Writing over the image, and opening another file, make the scanner forget.
TEST(LineScannerTest, TakeLineSeesTheImageAsWrittenAndReopened) {
    ScopedTempDir dir;
    DataFile file;
    ASSERT_TRUE(file.Open("out", DF_WRITE));
    file.WriteLine("abc");
    file.WriteLine("def");
    auto take = [&file](std::uint32_t from) {
        file.position = from;
        DataFile::LineView line = file.TakeLine(256);
        return std::string(line.text, line.length);
    };
    ASSERT_EQ(take(0), "abc");
    ASSERT_EQ(take(5), "def");
    // A new CR LF at 1, written by the short path of WriteLine.
    file.position = 1;
    file.WriteLine("");
    EXPECT_EQ(take(0), "a");
    // A zero byte at 0, written by Write.
    file.position = 0;
    file.Write("", 1);
    EXPECT_EQ(take(0), "");
    ASSERT_TRUE(file.Close());

    WriteFileBytes("in", std::string("\0x\r\n", 4));
    ASSERT_TRUE(file.Open("in", DF_READ));
    EXPECT_EQ(take(0), "");
    EXPECT_EQ(take(1), "x");
}

}  // namespace
}  // namespace datafile::testing
