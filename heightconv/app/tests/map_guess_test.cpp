// What the dialog says a RAW file looks like: generated height fields in
// each reading, and the line for each guess.
#include "heightconv/app/map_guess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace heightconv::testing {
namespace {

// A smooth terrain over `width` x `height` samples, from 0 to 1.
double Height(int x, int y, int width, int height) {
    return 0.5 + 0.25 * std::sin(6.0 * x / width) + 0.25 * std::cos(5.0 * y / height);
}

std::string SixteenBit(int side, bool bigEndian) {
    std::string bytes;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const auto v = static_cast<unsigned>(Height(x, y, side, side) * 65535);
            const char low = static_cast<char>(v & 0xFF), high = static_cast<char>(v >> 8);
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
    }
    return bytes;
}

std::string EightBit(int width, int height) {
    std::string bytes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            bytes += static_cast<char>(static_cast<unsigned>(Height(x, y, width, height) * 255));
    }
    return bytes;
}

MapGuess Guess(const std::string& bytes) {
    std::istringstream source(bytes);
    return GuessMap(source, static_cast<std::int64_t>(bytes.size()));
}

TEST(MapGuess, TheSamplesTellTheReadingAndTheByteOrder) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* hint;
    };
    const Case kCases[] = {
        {"16-bit, low byte first", SixteenBit(129, false),
         "looks like a 16-bit 129 x 129 map: raw2tga --depth 16 converts it"},
        {"16-bit, high byte first", SixteenBit(129, true),
         "looks like a big-endian 16-bit 129 x 129 map: raw2tga --depth 16 --byte-order big "
         "converts it"},
        // 2 x 64^2 bytes: as smooth read in 16 bits as in 8, so both are named.
        {"8-bit 128 x 64", EightBit(128, 64),
         "looks like a 16-bit 64 x 64 map or an 8-bit 128 x 64 one: raw2tga --depth 16, or "
         "--size 128x64, converts it"},
        {"flat", std::string(2 * 64 * 64, '\x40'),
         "looks like a 16-bit 64 x 64 map or an 8-bit 128 x 64 one: raw2tga --depth 16, or "
         "--size 128x64, converts it"},
        // An 8-bit square is what the conversion reads: nothing to say.
        {"8-bit 128 x 128", EightBit(128, 128), ""},
        {"odd size", std::string(2 * 64 * 64 + 1, '\x40'), ""},
    };
    for (const Case& c : kCases) EXPECT_EQ(MapHint(Guess(c.bytes)), c.hint) << c.what;
}

TEST(MapGuess, NoisyLowBytesDoNotHideASixteenBitMap) {
    // Noise in the low bytes and a ramp in the high ones reads as noise in
    // 8 bits, and smooth only as 16 bits.
    std::string ramp;
    for (int i = 0; i < 2 * 64 * 64; i += 2) {
        ramp += static_cast<char>((i * 37 + 11) % 256);
        ramp += static_cast<char>(i * 255 / (2 * 64 * 64));
    }
    const MapGuess guess = Guess(ramp);
    EXPECT_TRUE(guess.sixteenBit);
    EXPECT_FALSE(guess.eightBitWide);
    EXPECT_FALSE(guess.bigEndian);
}

}  // namespace
}  // namespace heightconv::testing
