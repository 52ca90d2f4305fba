/*
 * Tests the conversion of a headerless square of 8-bit samples into a grayscale TGA holding its
 * top left corner. The fixture gives the tests a temporary folder and clears g_lastError, the
 * global text that a failed conversion sets and a successful one leaves alone. Most sources are
 * counting bytes, so the expected pixels can be written as source offsets. The failure tests check
 * the returned value and the text, and often that an existing destination kept its content.
 */
#include "heightconv/convert/raw_to_tga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace heightconv::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

// Compared as a whole, so a change of wording in the converter has to be repeated here.
constexpr const char* kIllegalSize =
    "Error! Illegal destination size. Size cannot be larger than the original.";
constexpr const char* kCouldNotWriteOutput = "Error! Could not write output file";

// Sample i of a test source holds the value i (mod 256), so every output pixel
// names the source offset it came from.
std::string CountingBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // The value wraps after 255, so a pixel names its offset uniquely only in sources of up to 256
    // bytes.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i);
    return bytes;
}

// Skips the 18-byte header. substr throws if the file is shorter, so the size is checked first.
std::string Pixels(const std::string& tga) { return tga.substr(18); }

// A little-endian 16-bit field of a TGA header.
int Field(const std::string& tga, std::size_t at) {
    // Without the casts, a byte of 0x80 or more could be negative and spoil the other half. The
    // bytes 34 12 give 0x1234.
    return static_cast<unsigned char>(tga[at]) | static_cast<unsigned char>(tga[at + 1]) << 8;
}

class RawToTgaTest : public ::testing::Test {
  protected:
    // The text is global and outlives a test, so one left by an earlier test could otherwise pass
    // for this one's.
    void SetUp() override { g_lastError.clear(); }

    // Returns a temporary string; a c_str() taken from it in a call's arguments is valid until
    // that full expression ends.
    std::string Path(const char* name) const { return (dir_.path() / name).string(); }

    // An existing destination whose content must survive a failed conversion.
    std::string OldDestination() {
        // Written anew on each call, so every round of a loop starts from the same content.
        const std::string dest = Path("old.tga");
        WriteFileBytes(dest, kOldContent);
        return dest;
    }

    const std::string kOldContent = "old image";
    ScopedTempDir dir_;
};

TEST(TgaHeaderTest, WritesEighteenBytesFieldByFieldLittleEndian) {
    TgaHeader header;
    // All four bytes of the two sizes differ, so swapped bytes or swapped fields show up.
    header.width = 0x1234;
    header.height = 0x0201;
    std::ostringstream out;
    WriteTgaHeader(out, header);
    // The length is given because the text contains zero bytes, at the first of which it would
    // otherwise end. Byte 2 is type 3, uncompressed grayscale; bit 5 of the last byte is clear,
    // which means the bottom row comes first.
    const std::string expected(
        "\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x12\x01\x02\x08\x08", 18);
    EXPECT_EQ(out.str(), expected);
}

TEST_F(RawToTgaTest, StreamSizeIsTheFileSizeAndLeavesTheStreamAtTheStart) {
    WriteFileBytes(Path("ten.raw"), CountingBytes(10));
    std::ifstream in(Path("ten.raw"), std::ios::binary);
    EXPECT_EQ(GetStreamSize(in), 10);
    EXPECT_EQ(in.tellg(), std::streampos(0));
    // The first counting byte is 0, so this read confirms the position that tellg reported.
    EXPECT_EQ(in.get(), 0);

    // A stream with no file open counts as empty.
    std::ifstream closed;
    EXPECT_EQ(GetStreamSize(closed), 0);
}

// The side is the largest whole number whose square fits the source, and the bytes left over are
// skipped at the front. Pixel x of row y is at base + y * side + x, and rows go out from the last
// to the first. For 18 bytes the side is 4 and the base 2, so row 2 of a 2x3 corner starts at 2 +
// 2 * 4 = 10.
TEST_F(RawToTgaTest, WritesTheTopLeftCornerBottomRowFirst) {
    struct Case {
        std::size_t sourceSize;
        std::int32_t width, height;
        // The braces in the table make a string of these character values, not of digits.
        std::string pixels;  // source offsets, in file order
    };
    const Case cases[] = {
        // side 4, base 2: the first two bytes are skipped.
        {18, 2, 3, {10, 11, 6, 7, 2, 3}},
        // side 3: byte 0 is skipped.
        {10, 3, 3, {7, 8, 9, 4, 5, 6, 1, 2, 3}},
        {10, 1, 1, {1}},
        // A perfect square, whole: the first pixel row is the last source row.
        {16, 4, 4, {12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3}},
        // Narrower and shorter than the square: left columns of rows 0 to 2.
        {25, 2, 3, {10, 11, 5, 6, 0, 1}},
        {25, 5, 1, {0, 1, 2, 3, 4}},
        {25, 1, 5, {20, 15, 10, 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.sourceSize << " bytes, " << c.width << "x" << c.height);
        WriteFileBytes(Path("in.raw"), CountingBytes(c.sourceSize));
        g_lastError = "left from before";
        ASSERT_TRUE(
            ConvertRawToTga(Path("in.raw").c_str(), Path("out.tga").c_str(), c.width, c.height));
        EXPECT_EQ(g_lastError, "left from before");

        const std::string tga = ReadFileBytes(Path("out.tga"));
        // Stops here on a wrong size, because Field reads the header without a bounds check.
        ASSERT_EQ(tga.size(), 18 + c.pixels.size());
        EXPECT_EQ(Field(tga, 12), c.width);
        EXPECT_EQ(Field(tga, 14), c.height);
        EXPECT_EQ(Pixels(tga), c.pixels);
    }
}

TEST_F(RawToTgaTest, LargeSquareKeepsEveryRowInPlace) {
    // Rows wider than the output stream's buffer go out as separate writes.
    constexpr std::size_t kSide = 3000, kWidth = 2999, kHeight = 1500;
    std::string source(kSide * kSide, '\0');
    for (std::size_t i = 0; i < source.size(); ++i) {
        // Each row starts 7 higher than the one before, so a row taken from its neighbour doesn't
        // match.
        source[i] = static_cast<char>((i / kSide) * 7 + i % kSide);
    }
    WriteFileBytes(Path("big.raw"), source);
    ASSERT_TRUE(ConvertRawToTga(Path("big.raw").c_str(), Path("big.tga").c_str(), kWidth, kHeight));
    const std::string tga = ReadFileBytes(Path("big.tga"));
    ASSERT_EQ(tga.size(), 18 + kWidth * kHeight);
    for (std::size_t fileRow = 0; fileRow < kHeight; ++fileRow) {
        // File row 0 must be source row 1499, and file row 1499 source row 0. The source is a
        // perfect square, so no bytes are skipped.
        const auto sourceRow = source.begin() + (kHeight - 1 - fileRow) * kSide;
        const auto outputRow = tga.begin() + 18 + fileRow * kWidth;
        ASSERT_TRUE(std::equal(outputRow, outputRow + kWidth, sourceRow)) << "file row " << fileRow;
    }
}

TEST_F(RawToTgaTest, SizeOutsideOneToSideFailsAndLeavesTheDestination) {
    struct Case {
        std::size_t sourceSize;
        std::int32_t width, height;
    };
    // The negative value whose negation doesn't fit in 32 bits.
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // Ten bytes make a side of 3, so 4 is one too many. Fifteen also make 3, one byte short of a
    // 4x4 square, and an empty source has side 0, which allows no size at all.
    const Case cases[] = {
        {0, 1, 1},  {0, 0, 0},   {10, 4, 1},  {10, 1, 4},    {10, 0, 1},
        {10, 1, 0}, {10, -1, 1}, {10, 1, -3}, {10, kMin, 1}, {15, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.sourceSize << " bytes, " << c.width << "x" << c.height);
        WriteFileBytes(Path("in.raw"), CountingBytes(c.sourceSize));
        const std::string dest = OldDestination();
        g_lastError.clear();
        EXPECT_FALSE(ConvertRawToTga(Path("in.raw").c_str(), dest.c_str(), c.width, c.height));
        EXPECT_EQ(g_lastError, kIllegalSize);
        EXPECT_EQ(ReadFileBytes(dest), kOldContent);
    }
}

TEST_F(RawToTgaTest, UnopenableFilesFailWithTheirTexts) {
    WriteFileBytes(Path("in.raw"), CountingBytes(16));
    const std::string dest = OldDestination();
    EXPECT_FALSE(ConvertRawToTga(Path("missing.raw").c_str(), dest.c_str(), 1, 1));
    EXPECT_EQ(g_lastError, "Error! Could not open source file");
    EXPECT_EQ(ReadFileBytes(dest), kOldContent);

    // The parent folders don't exist, so the destination can't be created.
    EXPECT_FALSE(ConvertRawToTga(Path("in.raw").c_str(), Path("no/such/dir.tga").c_str(), 1, 1));
    EXPECT_EQ(g_lastError, "Error! Could not create output file");

    // The size is judged before the destination is tried.
    EXPECT_FALSE(ConvertRawToTga(Path("in.raw").c_str(), Path("no/such/dir.tga").c_str(), 5, 1));
    // Sixteen bytes make a side of 4, so a width of 5 is refused although the destination is bad
    // as well.
    EXPECT_EQ(g_lastError, kIllegalSize);
}

TEST_F(RawToTgaTest, SuccessTruncatesALongerDestination) {
    WriteFileBytes(Path("in.raw"), CountingBytes(16));
    WriteFileBytes(Path("out.tga"), std::string(100, '\xEE'));
    ASSERT_TRUE(ConvertRawToTga(Path("in.raw").c_str(), Path("out.tga").c_str(), 1, 1));
    // The header and one pixel make 19 bytes; any of the 100 old ones left behind would make the
    // file longer.
    EXPECT_EQ(ReadFileBytes(Path("out.tga")).size(), 19u);
}

TEST_F(RawToTgaTest, SourceMayBeItsOwnDestination) {
    const std::string path = Path("same.raw");
    WriteFileBytes(path, CountingBytes(16));
    // This works only if the pixels are read before the destination is truncated. The result, 26
    // bytes, is longer than the 16-byte source.
    ASSERT_TRUE(ConvertRawToTga(path.c_str(), path.c_str(), 4, 2));
    const std::string tga = ReadFileBytes(path);
    ASSERT_EQ(tga.size(), 18u + 8u);
    EXPECT_EQ(Pixels(tga), (std::string{4, 5, 6, 7, 0, 1, 2, 3}));
}

TEST_F(RawToTgaTest, SourceOfTwoGibibytesOrMoreFailsUnread) {
    // Sparse files: nothing is written to disk. 2^32 + 16 bytes would wrap to a
    // valid-looking 16-byte square.
    const std::uintmax_t sizes[] = {std::uintmax_t{1} << 31, (std::uintmax_t{1} << 32) + 16};
    for (const std::uintmax_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string source = Path("huge.raw");
        // resize_file needs an existing file.
        WriteFileBytes(source, "");
        std::error_code error;
        // The error_code form reports a refusal instead of throwing, so a file system that can't
        // hold such a file skips the test.
        fs::resize_file(source, size, error);
        if (error)
            GTEST_SKIP() << "no sparse file of " << size << " bytes here: " << error.message();
        const std::string dest = OldDestination();
        EXPECT_FALSE(ConvertRawToTga(source.c_str(), dest.c_str(), 4, 4));
        EXPECT_EQ(g_lastError, "Error! Source file is too large (2 GiB or more)");
        EXPECT_EQ(ReadFileBytes(dest), kOldContent);
        fs::remove(source);
    }
}

TEST_F(RawToTgaTest, DevicesAreWrittenAsTheyAre) {
    if (!fs::exists("/dev/full") || !fs::exists("/dev/null"))
        GTEST_SKIP() << "no /dev/full, /dev/null";
    WriteFileBytes(Path("small.raw"), CountingBytes(16));
    WriteFileBytes(Path("large.raw"), CountingBytes(300 * 300));
    // As cp and dd write to them: /dev/null takes everything, /dev/full
    // nothing, and neither is replaced by a file.
    EXPECT_TRUE(ConvertRawToTga(Path("large.raw").c_str(), "/dev/null", 300, 300));
    // Each output is only 19 bytes, few enough to wait in a stream's buffer, so the failure may
    // not appear until the buffer is flushed.
    for (const char* source : {"small.raw", "large.raw"}) {
        g_lastError.clear();
        EXPECT_FALSE(ConvertRawToTga(Path(source).c_str(), "/dev/full", 1, 1));
        EXPECT_EQ(g_lastError, kCouldNotWriteOutput);
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The order of the checks decides the text: the source opens, its size is
// judged, and only then the destination; anything but a regular file is no
// source.
TEST_F(RawToTgaTest, FoldersFailWithTheTextOfTheirStep) {
    WriteFileBytes(Path("in.raw"), CountingBytes(16));
    fs::create_directory(Path("folder"));
    const std::string dest = OldDestination();
    struct Case {
        std::string source, dest;
        std::int32_t width;
        const char* text;
    };
    // The third and fourth cases differ only in width: 5 exceeds the side of 4 and fails on size
    // before the folder is tried, while 1 gets as far as the destination.
    const Case cases[] = {
        {Path("folder"), dest, 1, "Error! Could not open source file"},
        {Path("folder"), Path("folder"), 1, "Error! Could not open source file"},
        {Path("in.raw"), Path("folder"), 5, kIllegalSize},
        {Path("in.raw"), Path("folder"), 1, "Error! Could not create output file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.dest);
        g_lastError.clear();
        EXPECT_FALSE(ConvertRawToTga(c.source.c_str(), c.dest.c_str(), c.width, 1));
        EXPECT_EQ(g_lastError, c.text);
    }
    EXPECT_EQ(ReadFileBytes(dest), kOldContent);
    EXPECT_TRUE(fs::is_directory(Path("folder")));
    // A failed conversion must not leave a file inside the folder either.
    EXPECT_TRUE(fs::is_empty(Path("folder")));
}

}  // namespace
}  // namespace heightconv::testing
