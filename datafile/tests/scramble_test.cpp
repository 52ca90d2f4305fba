// The scrambler: its own inverse, keyed by the block's length, and blind to
// the last count % 4 bytes.
#include "datafile/scramble.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace datafile::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Sample(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return bytes;
}

Bytes Scrambled(Bytes bytes, std::int32_t count) {
    ScrambleBlock(bytes.data(), count);
    return bytes;
}

TEST(ScrambleBlockTest, CountsBelowOneWordChangeNothing) {
    for (std::int32_t count : {0, 1, 2, 3, -1, -4, -100, INT32_MIN}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(Scrambled(Sample(8), count), Sample(8));
    }
}

TEST(ScrambleBlockTest, FirstWordTakesTheLengthKeyAndTheTailStaysPlain) {
    Bytes block = Scrambled(Sample(5), 5);
    // Key 0 is the inverted count XOR the seed, applied little-endian.
    std::uint32_t key = ~std::uint32_t{5} ^ ScrambleSeed();
    Bytes plain = Sample(5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(block[i], plain[i] ^ static_cast<std::uint8_t>(key >> (8 * i))) << i;
    }
    EXPECT_EQ(block[4], plain[4]);
}

TEST(ScrambleBlockTest, ScramblingTwiceWithTheSameCountRestoresEveryLength) {
    for (std::int32_t count = 0; count <= 67; ++count) {
        SCOPED_TRACE(count);
        Bytes plain = Sample(static_cast<std::size_t>(count) + 1);
        Bytes once = Scrambled(plain, count);
        EXPECT_EQ(Scrambled(once, count), plain);
        if (count >= 4) {
            EXPECT_NE(once, plain);
            // A block unscrambled with another length stays garbled.
            EXPECT_NE(Scrambled(once, count + 1), plain);
        }
    }
}

TEST(ScrambleBlockTest, TheSameBytesScrambleDifferentlyInBlocksOfOtherLengths) {
    const Bytes plain = Sample(12);
    Bytes as8 = Scrambled(plain, 8);
    Bytes as12 = Scrambled(plain, 12);
    EXPECT_NE(Bytes(as8.begin(), as8.begin() + 4), Bytes(as12.begin(), as12.begin() + 4));
    // Bytes past the block are not touched.
    EXPECT_EQ(Bytes(as8.begin() + 8, as8.end()), Bytes(plain.begin() + 8, plain.end()));
}

}  // namespace
}  // namespace datafile::testing
