// The generated icon file that the Windows build puts into its resources.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "heightconv/resources/orlivan_resources.h"
#include "heightconv/resources/resource.h"

namespace heightconv::testing {
namespace {

// Builds the value from its highest byte down, so the file's little-endian order reads alike on
// any machine. The cast to unsigned char keeps bytes from 0x80 up from sign-extending over the
// others. Indexing is unchecked, so at + 3 must lie inside bytes.
std::uint32_t Read32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
std::uint16_t Read16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

TEST(Resources, IconFileHoldsA32And16PixelImageOf16Colours) {
    std::ifstream in(ORLIVAN_RESOURCES_DIR "/orlivan.ico", std::ios::binary);
    const std::string ico(std::istreambuf_iterator<char>(in), {});
    // A 6-byte header and two 16-byte directory entries, 38 bytes in all, must be there before the
    // reads below index them.
    ASSERT_GE(ico.size(), 6u + 2 * 16);
    EXPECT_EQ(Read16(ico, 0), 0);
    EXPECT_EQ(Read16(ico, 2), 1);
    ASSERT_EQ(Read16(ico, 4), 2);
    const int sizes[] = {32, 16};
    for (int i = 0; i < 2; ++i) {
        const std::size_t entry = 6 + 16 * i;
        const int size = sizes[i];
        EXPECT_EQ(static_cast<unsigned char>(ico[entry]), size);
        EXPECT_EQ(static_cast<unsigned char>(ico[entry + 1]), size);
        EXPECT_EQ(static_cast<unsigned char>(ico[entry + 2]), 16);  // colours
        EXPECT_EQ(Read16(ico, entry + 6), 4);                       // bits per pixel
        const std::uint32_t length = Read32(ico, entry + 8);
        const std::uint32_t offset = Read32(ico, entry + 12);
        ASSERT_LE(offset + length, ico.size());
        // Header, 16-entry palette, 4-bit colour rows and 1-bit mask rows.
        const std::uint32_t maskStride = ((size + 31) / 32) * 4;
        // For size 32 that is 40 + 64 + 512 + 128 = 744 bytes; for 16 it is 40 + 64 + 128 + 64 =
        // 296, as each 2-byte mask row is padded to 4.
        EXPECT_EQ(length, 40 + 16 * 4 + size * size / 2 + maskStride * size);
        EXPECT_EQ(Read32(ico, offset), 40u);
        // The height in the image header counts colour and mask rows together, so the 32-pixel
        // image states 64.
        EXPECT_EQ(static_cast<std::int32_t>(Read32(ico, offset + 8)), 2 * size);
    }
}

TEST(Resources, TablesMatchTheIconAndTheAboutEntry) {
    const heightconv::dialogkit::ResourceTable& resources = OrlivanResources();
    ASSERT_NE(resources.FindString(IDS_ABOUTBOX), nullptr);
    EXPECT_STREQ(resources.FindString(IDS_ABOUTBOX), "&About ORLIVAN");
    const heightconv::dialogkit::IconResource* icon = resources.FindIcon(IDR_MAINFRAME);
    ASSERT_NE(icon, nullptr);
    // Fatal on a mismatch, since the next lines index both images; the larger comes first, as in
    // the file.
    ASSERT_EQ(icon->images.size(), 2u);
    EXPECT_EQ(icon->images[0].width, 32);
    EXPECT_EQ(icon->images[1].width, 16);
    ASSERT_NE(resources.FindDialog(IDD_ORLIVAN_DIALOG), nullptr);
    EXPECT_EQ(resources.FindDialog(IDD_ORLIVAN_DIALOG)->controls.size(), 12u);
}

}  // namespace
}  // namespace heightconv::testing
