// The number typed into a size field.
#pragma once

#include <cstdint>

namespace heightconv {

// The longest leading decimal number of `text` (after white space: sign,
// digits, decimal point, exponent), as the C library reads it in the "C"
// locale whatever locale the process runs in; 0 when the text starts with no
// number.
double ParseLeadingNumber(const char* text);

// Truncated toward zero; values beyond the 32-bit range stick at its ends and
// NaN gives 0.
std::int32_t TruncateToInt32(double value);

inline std::int32_t SizeFromText(const char* text) {
    return TruncateToInt32(ParseLeadingNumber(text));
}

}  // namespace heightconv
