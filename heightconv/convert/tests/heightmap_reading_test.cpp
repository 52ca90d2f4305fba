// How a byte count reads as a square, and the level scaling, where a wrong
// root or a rounding slip would show only on maps too large for a table test.
#include <gtest/gtest.h>

#include <cstdint>

#include "heightconv/convert/level_scale.h"
#include "heightconv/convert/square_side.h"

namespace heightconv::convert_test {
namespace {

TEST(SquareSide, IsTheWholeRootOnBothSidesOfEverySquare) {
    for (const std::int64_t side : {std::int64_t{1}, std::int64_t{724}, std::int64_t{46340},
                                    std::int64_t{46341}, std::int64_t{3037000498}}) {
        EXPECT_EQ(SquareSide(side * side), side);
        EXPECT_EQ(SquareSide(side * side - 1), side - 1);
        EXPECT_EQ(SquareSide(side * side + 2 * side), side);  // (side + 1)^2 - 1
    }
    EXPECT_EQ(SquareSide(0), 0);
    EXPECT_EQ(SquareSide(2147483647), 46340);
}

TEST(SquareSide, ReadingsNameTheBytesSkippedAndASixteenBitSquare) {
    struct Case {
        std::int64_t bytes, side, skipped, sixteenBitSide;
    } const cases[] = {
        {512 * 512, 512, 0, 0},          // a square: nothing to say
        {2 * 512 * 512, 724, 112, 512},  // a 16-bit 512 x 512 map
        {1024 * 512 + 6, 724, 118, 0},   // neither
        {10, 3, 1, 0},
        {0, 0, 0, 0},
        {2 * 4 * 4, 5, 7, 4},
        {2 * 16, 5, 7, 4},  // 32 bytes is 2 x 4^2 too
        {8, 2, 4, 2},
    };
    for (const Case& c : cases) {
        const SquareReading reading = ReadAsSquare(c.bytes);
        EXPECT_EQ(reading.side, c.side) << c.bytes;
        EXPECT_EQ(reading.skipped, c.skipped) << c.bytes;
        EXPECT_EQ(reading.sixteenBitSide, c.sixteenBitSide) << c.bytes;
    }
}

TEST(LevelScale, EverySixteenBitSampleRoundsToTheNearestEightBitLevel) {
    LevelScale full;
    ASSERT_TRUE(full.Prepare(16, 8, false, 0, 0));
    LevelScale stretched;
    ASSERT_TRUE(stretched.Prepare(16, 8, true, 1000, 1000 + 2 * 255));
    for (std::uint32_t v = 0; v <= 0xFFFF; ++v) {
        // round(v * 255 / 65535), without ties since 65535 is odd.
        const std::uint64_t twice = 2 * std::uint64_t{v} * 255;
        EXPECT_EQ(full(v), (twice + 65535) / (2 * 65535)) << v;
        const std::uint32_t want = v <= 1000 ? 0 : v >= 1510 ? 255 : (v - 1000 + 1) / 2;
        EXPECT_EQ(stretched(v), want) << v;
    }
    LevelScale flat;
    ASSERT_TRUE(flat.Prepare(8, 8, true, 77, 77));
    EXPECT_EQ(flat(77), 0u);
}

}  // namespace
}  // namespace heightconv::convert_test
