// How a RAW of a given byte count reads as a square of samples, and what it
// probably is when it is none. The conversion, raw2tga's warning and the open
// dialog's preview all go by these, so they never disagree.
#pragma once

#include <cstdint>

namespace heightconv {

// floor(sqrt(count)). For every count below 2^31 the floating-point root
// truncated toward zero is already exact; larger counts are corrected.
std::int64_t SquareSide(std::int64_t count);

struct SquareReading {
    std::int64_t side = 0;     // of the square of 8-bit samples read from the end
    std::int64_t skipped = 0;  // bytes before that square
    // The side of a square of 16-bit samples that fills the file exactly, 0
    // when the file is an 8-bit square already or no 16-bit one.
    std::int64_t sixteenBitSide = 0;
};

SquareReading ReadAsSquare(std::int64_t bytes);

}  // namespace heightconv
