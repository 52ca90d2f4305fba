// Writes a double as printf's "%f" does (fixed notation, six decimals,
// round-half-even on exact ties, "-" for any negative value, -0 included)
// using exact integer arithmetic, for magnitudes below 2^63 / 10^6.
#pragma once

#include <cstddef>

namespace propsmover {

// Writes the digits and a terminating zero into `out` and gives the length,
// or gives 0 and writes nothing when the value is out of this routine's range
// or `outSize` is too small; the caller then formats it another way.
std::size_t FormatFixedSixDecimals(double value, char* out, std::size_t outSize);

}  // namespace propsmover
