#include "propsmover/fixed_six_decimals.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace propsmover {
namespace {

constexpr std::uint64_t kMillion = 1000000;
constexpr std::size_t kLongest = kMillionthsRoom;
constexpr std::uint64_t kLargestWhole = 10000000000000;  // 10^13: 14 digits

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

// "00" to "99": two digits per division halves the divisions, which are most
// of the cost of the digits.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void PutPair(char* at, std::uint32_t pair) { std::memcpy(at, kPairs + 2 * pair, 2); }

// Whole parts below 10^4, which most coordinates have: four digits made at
// once, their leading zeros skipped. Bytes past the digits are overwritten
// by the caller.
char* PutSmallWhole(char* at, std::uint32_t whole) {
    char digits[8] = {};
    PutPair(digits, whole / 100);
    PutPair(digits + 2, whole % 100);
    int skip = whole >= 1000 ? 0 : whole >= 100 ? 1 : whole >= 10 ? 2 : 3;
    std::memcpy(at, digits + skip, 4);
    return at + 4 - skip;
}

// Writes the digits of `whole` (at most 13) at `at`, which has room for 16
// bytes; gives their end.
char* PutWhole(char* at, std::uint64_t whole) {
    if (whole < 10000) return PutSmallWhole(at, static_cast<std::uint32_t>(whole));
    // Right-aligned at kDigitsEnd, with room for the fixed-size copy below.
    constexpr int kDigitsEnd = 20;
    char digits[kDigitsEnd + 16] = {};
    int count = kDigitsEnd;
    // Most values fit 32 bits, whose divisions are cheaper on 32-bit targets.
    while (whole > UINT32_MAX) {
        digits[--count] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    }
    auto small = static_cast<std::uint32_t>(whole);
    while (small >= 100) {
        count -= 2;
        PutPair(digits + count, small % 100);
        small /= 100;
    }
    if (small >= 10) {
        count -= 2;
        PutPair(digits + count, small);
    } else {
        digits[--count] = static_cast<char>('0' + small);
    }
    int length = kDigitsEnd - count;
    // Copied without a library call; the point and decimals overwrite what
    // lies past the digits.
    std::memcpy(at, digits + count, 16);
    return at + length;
}

}  // namespace

std::size_t FormatMillionths(std::uint64_t scaled, bool negative, char* out) {
    std::uint64_t whole = scaled / kMillion;
    if (whole >= kLargestWhole) return 0;
    auto decimals = static_cast<std::uint32_t>(scaled - whole * kMillion);
    char* at = out;
    if (negative) *at++ = '-';
    at = PutWhole(at, whole);
    *at++ = '.';
    PutPair(at, decimals / 10000);
    PutPair(at + 2, decimals / 100 % 100);
    PutPair(at + 4, decimals % 100);
    at += 6;
    *at = '\0';
    return static_cast<std::size_t>(at - out);
}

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

    return FormatMillionths(scaled, negative, out);
}

}  // namespace propsmover
