// The moved value of a short decimal such as -1234.567, found in integer
// arithmetic instead of through a double.
//
// Why the result is the same: let the line hold S0 with at most six decimals
// and |S0| < 10^9, and let the amount a be a whole number of millionths with
// |a| <= 2^30. The general way reads v = S0 rounded to a double, adds
// d = v + a rounded, and prints d rounded to six decimals. Both |v| and |d|
// stay below 2^31, where a double's spacing is at most 2^-22, so each
// rounding is off by at most 2^-23 and d lies within 2^-22 (< 0.24 * 10^-6)
// of S = S0 + a. S has six decimals, so the nearest six-decimal value to d is
// S itself, and a nonzero S gives d its sign. A zero S is left to the general
// way, as the sign of a zero sum depends on the signs of both terms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace propsmover {

// An amount as the short way adds it.
struct ShortMoveAmount {
    bool usable = false;  // a whole number of millionths, at most 2^30 in size
    std::int64_t millionths = 0;
};

ShortMoveAmount MakeShortMoveAmount(float amount);

// Writes "\t\t" and the decimal at the start of `text` (`length` bytes, no
// terminator needed; `readable` bytes from `text` on may be read, which lets
// a text with 8 more read where it lies) moved by `amount`, exactly as FormatMovedValue of
// ParseDecimalPrefix(text) + amount, into `out` (room for "\t\t" and
// kMillionthsRoom bytes); gives the length written, without the terminator
// it also writes. Gives 0, having written nothing of use, when the text is
// longer than 16 bytes or not [white space] [sign] up to 8 digits [. up to 6
// digits] not followed by an exponent, or the amount or the sum does not suit the short way.
std::size_t MoveShortDecimal(const char* text, std::size_t length, std::size_t readable,
                             ShortMoveAmount amount, char* out);

}  // namespace propsmover
