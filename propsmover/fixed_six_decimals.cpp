#include "propsmover/fixed_six_decimals.h"

#include <bit>
#include <cstdint>

namespace propsmover {
namespace {

constexpr std::uint64_t kMillion = 1000000;
// Longest result: sign, 13 integer digits, point, six decimals, terminator.
constexpr std::size_t kLongest = 1 + 13 + 1 + 6 + 1;

// mantissa * 10^6 needs up to 73 bits; 32-bit targets have no 128-bit type.
struct Wide {
    std::uint64_t high;
    std::uint64_t low;
};

Wide TimesMillion(std::uint64_t mantissa) {
    std::uint64_t upper = (mantissa >> 32) * kMillion;         // < 2^41
    std::uint64_t lower = (mantissa & 0xFFFFFFFF) * kMillion;  // < 2^52
    std::uint64_t low = (upper << 32) + lower;
    std::uint64_t carry = low < lower ? 1 : 0;
    return {(upper >> 32) + carry, low};
}

// Bits of `w` from `shift` up (shift 1..74), and whether the bits below are
// above, at or below one half.
std::uint64_t ShiftRoundHalfEven(Wide w, int shift, bool* overflow) {
    std::uint64_t quotient, remainder, half;
    if (shift < 64) {
        quotient = (w.low >> shift) | (shift == 0 ? 0 : w.high << (64 - shift));
        *overflow = (w.high >> shift) != 0;
        remainder = w.low & ((std::uint64_t{1} << shift) - 1);
        half = std::uint64_t{1} << (shift - 1);
        bool up = remainder > half || (remainder == half && (quotient & 1) != 0);
        return quotient + (up ? 1 : 0);
    }
    // shift 64..74: the quotient comes from the high word alone.
    int s = shift - 64;
    quotient = w.high >> s;
    *overflow = false;
    std::uint64_t remainderHigh = s == 0 ? 0 : w.high & ((std::uint64_t{1} << s) - 1);
    std::uint64_t halfHigh = s == 0 ? 0 : std::uint64_t{1} << (s - 1);
    bool above, exact;
    if (s == 0) {
        // half is 2^63 in the low word
        above = w.low > (std::uint64_t{1} << 63);
        exact = w.low == (std::uint64_t{1} << 63);
    } else {
        above = remainderHigh > halfHigh || (remainderHigh == halfHigh && w.low != 0);
        exact = remainderHigh == halfHigh && w.low == 0;
    }
    bool up = above || (exact && (quotient & 1) != 0);
    return quotient + (up ? 1 : 0);
}

}  // namespace

std::size_t FormatFixedSixDecimals(double value, char* out, std::size_t outSize) {
    if (outSize < kLongest) return 0;
    auto bits = std::bit_cast<std::uint64_t>(value);
    bool negative = (bits >> 63) != 0;
    int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) return 0;  // infinity or NaN
    // |value| = mantissa * 2^exponent exactly.
    std::uint64_t mantissa = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    int exponent = (biased == 0 ? 1 : biased) - 1075;

    // scaled = |value| * 10^6, rounded half to even.
    Wide product = TimesMillion(mantissa);
    std::uint64_t scaled;
    if (exponent >= 0) {
        // Integers: |value| < 2^63 / 10^6 keeps mantissa * 10^6 * 2^exponent in 63 bits.
        if (exponent > 10 || product.high != 0 || (product.low >> (63 - exponent)) != 0) return 0;
        scaled = product.low << exponent;
    } else if (-exponent >= 75) {
        scaled = 0;  // below half of 10^-6
    } else {
        bool overflow = false;
        scaled = ShiftRoundHalfEven(product, -exponent, &overflow);
        if (overflow || (scaled >> 63) != 0) return 0;
    }

    std::uint64_t whole = scaled / kMillion;
    std::uint64_t decimals = scaled % kMillion;
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (count > 13) return 0;

    char* at = out;
    if (negative) *at++ = '-';
    while (count > 0) *at++ = digits[--count];
    *at++ = '.';
    for (int i = 5; i >= 0; --i) {
        at[i] = static_cast<char>('0' + decimals % 10);
        decimals /= 10;
    }
    at += 6;
    *at = '\0';
    return static_cast<std::size_t>(at - out);
}

}  // namespace propsmover
