// The open dialog's thumbnail of a RAW heightmap: which samples it shows, its
// side text, and that a huge map is sampled, never read whole.
#include "heightconv/app/raw_preview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>

#include "heightconv/app/map_guess.h"

namespace heightconv::testing {
namespace {

using heightconv::kPreviewSide;
using heightconv::MakeRawPreview;

int Pixel(const dialogkit::FilePreview& preview, int x, int y) {
    return preview.gray[static_cast<std::size_t>(y) * preview.width + x];
}

// A map of `size` bytes whose byte at offset o is (o * 7) mod 251, made up on
// demand; counts the bytes handed out.
class SyntheticMap : public std::streambuf {
  public:
    explicit SyntheticMap(std::int64_t size) : m_size(size) {}
    std::int64_t bytesRead = 0;

  protected:
    int_type underflow() override {
        if (m_position >= m_size) return traits_type::eof();
        m_byte = static_cast<char>((m_position * 7) % 251);
        setg(&m_byte, &m_byte, &m_byte + 1);
        return traits_type::to_int_type(m_byte);
    }
    int_type uflow() override {
        const int_type c = underflow();
        if (c != traits_type::eof()) {
            ++m_position;
            ++bytesRead;
            setg(nullptr, nullptr, nullptr);
        }
        return c;
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        const std::int64_t from = dir == std::ios_base::beg   ? 0
                                  : dir == std::ios_base::end ? m_size
                                                              : m_position;
        return seekpos(pos_type(from + off), std::ios_base::in);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        if (pos < 0 || pos > m_size) return pos_type(off_type(-1));
        m_position = pos;
        setg(nullptr, nullptr, nullptr);
        return pos;
    }

  private:
    std::int64_t m_size;
    std::int64_t m_position = 0;
    char m_byte = 0;
};

TEST(RawPreview, ShowsTheSquareAfterTheSkippedBytesWithItsSide) {
    // A 4 x 4 map, enlarged: each sample covers a 32 x 32 block.
    std::string samples;
    for (int i = 0; i < 16; ++i) samples += static_cast<char>(16 * (i / 4) + i % 4);
    std::istringstream square(samples);
    dialogkit::FilePreview preview;
    ASSERT_TRUE(MakeRawPreview(square, 16, preview));
    EXPECT_EQ(preview.caption, "4 x 4");
    ASSERT_EQ(preview.width, kPreviewSide);
    ASSERT_EQ(preview.height, kPreviewSide);
    ASSERT_EQ(preview.gray.size(), static_cast<std::size_t>(kPreviewSide * kPreviewSide));
    EXPECT_EQ(Pixel(preview, 0, 0), 0x00);
    EXPECT_EQ(Pixel(preview, 31, 31), 0x00);
    EXPECT_EQ(Pixel(preview, 32, 0), 0x01);
    EXPECT_EQ(Pixel(preview, 0, 32), 0x10);
    EXPECT_EQ(Pixel(preview, 127, 127), 0x33);

    // Ten bytes: side 3, the first byte is no sample.
    std::istringstream tenBytes(std::string("\xFF\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10));
    ASSERT_TRUE(MakeRawPreview(tenBytes, 10, preview));
    EXPECT_EQ(preview.caption, "3 x 3, 1 skipped");
    EXPECT_EQ(Pixel(preview, 0, 0), 0x01);
    EXPECT_EQ(Pixel(preview, 127, 127), 0x09);
}

TEST(RawPreview, ASixteenBitMapIsNamedAndDrawnFromItsHighBytes) {
    // 16-bit 4 x 4, little-endian: 32 bytes, which the conversion reads as an
    // 8-bit 5 x 5 square after 7 bytes. The low bytes are the noise.
    const unsigned char low[] = {0x13, 0xC7, 0x5A, 0xE1, 0x08, 0x9F, 0x3C, 0xB2,
                                 0x71, 0x26, 0xD4, 0x4B, 0xF0, 0x65, 0x1E, 0xA9};
    std::string samples;
    for (int i = 0; i < 16; ++i) {
        samples += std::string{static_cast<char>(low[i]), static_cast<char>(16 * i)};
    }
    std::istringstream map(samples);
    dialogkit::FilePreview preview;
    ASSERT_TRUE(MakeRawPreview(map, 32, preview));
    EXPECT_EQ(preview.caption, "5 x 5, 7 skipped\n16-bit 4 x 4?");
    EXPECT_EQ(Pixel(preview, 0, 0), 0x00);
    EXPECT_EQ(Pixel(preview, 32, 0), 0x10);
    EXPECT_EQ(Pixel(preview, 0, 32), 0x40);
    EXPECT_EQ(Pixel(preview, 127, 127), 0xF0);

    // The same map high byte first is named so, and drawn from its first
    // bytes.
    std::string swapped;
    for (int i = 0; i < 16; ++i) {
        swapped += std::string{static_cast<char>(16 * i), static_cast<char>(low[i])};
    }
    std::istringstream bigEndian(swapped);
    ASSERT_TRUE(MakeRawPreview(bigEndian, 32, preview));
    EXPECT_EQ(preview.caption, "5 x 5, 7 skipped\n16-bit 4 x 4 big-endian?");
    EXPECT_EQ(Pixel(preview, 127, 127), 0xF0);

    // A huge one of noise is sampled as well, never read whole; noise tells
    // neither reading, so both are named and the thumbnail stays the
    // conversion's square.
    const std::int64_t side = 30000;
    SyntheticMap huge(2 * side * side);
    std::istream source(&huge);
    ASSERT_TRUE(MakeRawPreview(source, static_cast<std::int32_t>(2 * side * side), preview));
    EXPECT_EQ(preview.caption,
              "42426 x 42426, 34524 skipped\n16-bit 30000 x 30000 or 8-bit 60000 x 30000?");
    EXPECT_LE(huge.bytesRead, kPreviewSide * kPreviewSide + kMapGuessBytes);
    const std::int64_t at = 127 * 42426 / kPreviewSide;
    EXPECT_EQ(Pixel(preview, 127, 127), (34524 + at * 42426 + at) * 7 % 251);
}

TEST(RawPreview, AHugeMapIsSampledNotReadWhole) {
    // 40000 x 40000 samples, 1.6 GB: the thumbnail reads one byte per pixel.
    const std::int64_t side = 40000;
    SyntheticMap map(side * side);
    std::istream source(&map);
    dialogkit::FilePreview preview;
    ASSERT_TRUE(MakeRawPreview(source, static_cast<std::int32_t>(side * side), preview));
    EXPECT_EQ(preview.caption, "40000 x 40000");
    EXPECT_LE(map.bytesRead, kPreviewSide * kPreviewSide);
    const std::int64_t row = 127 * side / kPreviewSide;
    const std::int64_t column = 127 * side / kPreviewSide;
    EXPECT_EQ(Pixel(preview, 127, 127), (row * side + column) * 7 % 251);
    EXPECT_EQ(Pixel(preview, 1, 0), (side / kPreviewSide) * 7 % 251);
}

TEST(RawPreview, NothingToShowLeavesThePreviewAlone) {
    dialogkit::FilePreview preview;
    preview.caption = "before";
    std::istringstream empty;
    EXPECT_FALSE(MakeRawPreview(empty, 0, preview));
    // A stream that ends before the size it claims.
    std::istringstream shortMap(std::string(100, 'x'));
    EXPECT_FALSE(MakeRawPreview(shortMap, 40000, preview));
    EXPECT_EQ(preview.caption, "before");

    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() /
        ("orlivan-preview-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    ASSERT_TRUE(fs::create_directory(dir));
    std::ofstream(dir / "empty.raw");
    for (const fs::path& path : {dir / "missing.raw", dir, dir / "empty.raw"}) {
        EXPECT_FALSE(heightconv::MakeRawFilePreview(path.string(), preview)) << path;
    }
    EXPECT_EQ(preview.caption, "before");

    std::ofstream(dir / "map.raw", std::ios::binary) << std::string(64 * 64, '\x80');
    EXPECT_TRUE(heightconv::MakeRawFilePreview((dir / "map.raw").string(), preview));
    EXPECT_EQ(preview.caption, "64 x 64");
    EXPECT_EQ(Pixel(preview, 100, 100), 0x80);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace heightconv::testing
