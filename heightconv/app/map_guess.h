// What a RAW heightmap probably is when the conversion's reading (an 8-bit
// square at the end of the file) may not be what the designer meant, and the
// line the dialog shows for it. The conversion itself is unchanged; the line
// says what to use instead.
//
// A file of 2 s^2 bytes is a square of s x s 16-bit samples, or an 8-bit map
// of 2s x s. The samples decide: a height field is smooth in its true reading
// (and in its true byte order), and noise in a wrong one. When both readings
// are about as smooth (a smooth 8-bit map read as 16 bits still looks smooth)
// the line names both.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace heightconv {

struct MapGuess {
    std::int64_t side = 0;      // of the 16-bit square; 0: no guess
    bool sixteenBit = false;    // the 16-bit square is a likely reading
    bool bigEndian = false;     // ... with its high byte first
    bool eightBitWide = false;  // the 8-bit map of 2 side x side is a likely reading
};

// The most bytes GuessMap reads, whatever the map's size: 32 rows of 512.
inline constexpr std::int64_t kMapGuessRows = 32;
inline constexpr std::int64_t kMapGuessRowBytes = 512;
inline constexpr std::int64_t kMapGuessBytes = kMapGuessRows * kMapGuessRowBytes;

// Reads a sample of the map's rows from `source` (`size` bytes).
MapGuess GuessMap(std::istream& source, std::int64_t size);

// The hint for the file at `path` (MapHint of its GuessMap); empty for a file
// that cannot be read or gives no guess.
std::string MapHintOfFile(const std::string& path);

// "looks like a 16-bit 1025 x 1025 map: raw2tga --depth 16 converts it", or
// the wording for the other readings; empty when there is no guess.
std::string MapHint(const MapGuess& guess);

}  // namespace heightconv
