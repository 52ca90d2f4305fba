/*
 * Judges from the file size and a few sampled rows whether a RAW map is more likely 16-bit or a
 * wide 8-bit one, and words a hint about it. MapHintOfFile opens the file, GuessMap compares the
 * roughness of three readings of the same bytes, and MapHint turns the outcome into text. A side
 * of 0 in MapGuess means no guess and becomes an empty hint.
 */
#include "heightconv/app/map_guess.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "heightconv/convert/raw_to_tga.h"
#include "heightconv/convert/square_side.h"
#include "heightconv/system/file_stream_buffer.h"
#include "heightconv/system/scoped_handles.h"

namespace heightconv {
namespace {

// How far apart neighbours are on average, as a share of the sample's range:
// small for a height field, about a third for noise.
struct Roughness {
    double sum = 0;
    std::int64_t count = 0;
    // Dividing by the range makes 8-bit and 16-bit differences comparable: a step of 128 counts
    // 0.5 of 256 but about 0.002 of 65536.
    void Add(std::int64_t a, std::int64_t b, double range) {
        sum += static_cast<double>(std::llabs(a - b)) / range;
        ++count;
    }
    double Mean() const { return count == 0 ? 0 : sum / static_cast<double>(count); }
};

}  // namespace

MapGuess GuessMap(std::istream& source, std::int64_t size) {
    MapGuess guess;
    const SquareReading reading = ReadAsSquare(size);
    const std::int64_t side = reading.sixteenBitSide;
    // A side of 1 holds a single 16-bit sample, with no neighbour to compare it to.
    if (side <= 1) return guess;
    guess.side = side;
    const std::int64_t rowBytes = 2 * side;
    const std::int64_t length = std::min(rowBytes, kMapGuessRowBytes);
    const std::int64_t rows = std::min(side, kMapGuessRows);
    Roughness eight, little, big;
    std::vector<unsigned char> row(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < rows; ++i) {
        // Spreads the sampled rows over the whole map: with side 1025 and 32 rows, i = 1 gives row
        // 32 and i = 31 gives row 992.
        const std::int64_t y = i * side / rows;
        // seekg does nothing on a stream in a failed state, so that state is reset first.
        source.clear();
        source.seekg(y * rowBytes);
        if (!source.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(length)))
            break;
        for (std::int64_t x = 0; x + 1 < length; ++x) eight.Add(row[x], row[x + 1], 256);
        // Bytes 00 01 80 01 are 256 and 384 in little-endian, about 0.002 apart, but 1 and 32769
        // in big-endian, 0.5 apart.
        for (std::int64_t x = 0; x + 3 < length; x += 2) {
            little.Add(row[x] | row[x + 1] << 8, row[x + 2] | row[x + 3] << 8, 65536);
            big.Add(row[x] << 8 | row[x + 1], row[x + 2] << 8 | row[x + 3], 65536);
        }
    }
    if (eight.count == 0) {
        guess.sixteenBit = true;  // unread: the size alone speaks for 16 bits
        return guess;
    }
    const double sixteen = std::min(little.Mean(), big.Mean());
    guess.bigEndian = big.Mean() < little.Mean();
    // A reading is out when it is over four times rougher than the other;
    // an even map (a flat one) keeps both.
    const bool sixteenSmoother = sixteen * 4 < eight.Mean();
    const bool eightSmoother = eight.Mean() * 4 < sixteen;
    // The two smoother flags cannot both hold, so at least one reading stays likely, and for a
    // guess made here MapHint reaches its last return only with the 8-bit one.
    guess.sixteenBit = !eightSmoother;
    guess.eightBitWide = !sixteenSmoother;
    return guess;
}

std::string MapHintOfFile(const std::string& path) {
    // Only regular files: opening a pipe or a device could block or never end.
    system::ScopedFile file;
    if (!file.Open(path.c_str(), system::Access::Read, system::Share::Read,
                   system::Disposition::OpenExisting)) {
        return "";
    }
    system::FileStreamBuffer buffer(file.Get());
    std::istream source(&buffer);
    const std::int32_t size = GetStreamSize(source);
    return size > 0 ? MapHint(GuessMap(source, size)) : "";
}

std::string MapHint(const MapGuess& guess) {
    if (guess.side == 0) return "";
    const std::string square = std::to_string(guess.side) + " x " + std::to_string(guess.side);
    const std::string wide = std::to_string(2 * guess.side) + " x " + std::to_string(guess.side);
    const std::string order = guess.bigEndian ? " --byte-order big" : "";
    const std::string sixteen = (guess.bigEndian ? "big-endian 16-bit " : "16-bit ") + square;
    if (guess.sixteenBit && guess.eightBitWide) {
        return "looks like a " + sixteen + " map or an 8-bit " + wide + " one: raw2tga --depth 16" +
               order + ", or --size " + std::to_string(2 * guess.side) + "x" +
               std::to_string(guess.side) + ", converts it";
    }
    if (guess.sixteenBit)
        return "looks like a " + sixteen + " map: raw2tga --depth 16" + order + " converts it";
    return "looks like an 8-bit " + wide + " map: raw2tga --size " +
           std::to_string(2 * guess.side) + "x" + std::to_string(guess.side) + " converts it";
}

}  // namespace heightconv
