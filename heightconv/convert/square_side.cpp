/*
 * Takes whole square roots of 64-bit counts and splits a byte count into the largest square and
 * the bytes before it.
 */
#include "heightconv/convert/square_side.h"

#include <cmath>

namespace heightconv {

std::int64_t SquareSide(std::int64_t count) {
    if (count <= 0) return 0;
    auto side = static_cast<std::int64_t>(std::sqrt(static_cast<double>(count)));
    // Divisions, not products: a product near the top of the range overflows.
    while (side > 0 && side > count / side) --side;
    while (side + 1 <= count / (side + 1)) ++side;
    return side;
}

SquareReading ReadAsSquare(std::int64_t bytes) {
    SquareReading reading;
    reading.side = SquareSide(bytes);
    reading.skipped = bytes > 0 ? bytes - reading.side * reading.side : 0;
    // For 512 bytes the side is 22 and 28 are skipped, but half of them, 256, is 16 squared, so
    // sixteenBitSide is 16.
    if (reading.skipped > 0 && bytes % 2 == 0) {
        const std::int64_t side = SquareSide(bytes / 2);
        if (side * side == bytes / 2) reading.sixteenBitSide = side;
    }
    return reading;
}

}  // namespace heightconv
