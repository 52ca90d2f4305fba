// Writes a double as printf's "%f" does (fixed notation, six decimals,
// round-half-even on exact ties, "-" for any negative value, -0 included)
// using exact integer arithmetic, for magnitudes below 2^63 / 10^6.
#pragma once

#include <cstddef>
#include <cstdint>

namespace propsmover {

// Writes the digits and a terminating zero into `out` and gives the length,
// or gives 0 and writes nothing when the value is out of this routine's range
// or `outSize` is too small; the caller then formats it another way.
std::size_t FormatFixedSixDecimals(double value, char* out, std::size_t outSize);

// Room that FormatMillionths needs in `out`: sign, 13 integer digits, point,
// six decimals, terminator.
inline constexpr std::size_t kMillionthsRoom = 22;

// Writes `millionths` / 10^6 with six decimals and a terminating zero, "-"
// first when `negative`; gives the length, or 0 (writing nothing) when the whole part has more
// than 13 digits.
std::size_t FormatMillionths(std::uint64_t millionths, bool negative, char* out);

}  // namespace propsmover
