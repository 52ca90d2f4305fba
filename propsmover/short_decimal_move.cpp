#include "propsmover/short_decimal_move.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "propsmover/fixed_six_decimals.h"

namespace propsmover {
namespace {

// The text is copied into a buffer padded with zero bytes, so that digits can
// be read eight at a time and a zero byte ends any number.
constexpr std::size_t kLongestText = 16;
constexpr std::size_t kPaddedText = 32;
constexpr int kMostWholeDigits = 8;
constexpr int kMostDecimals = 6;
constexpr float kLargestAmount = 1073741824.0f;  // 2^30
// Millionths per unit of the last decimal, by the number of decimals.
constexpr std::int64_t kMillionthsPerUnit[] = {1000000, 100000, 10000, 1000, 100, 10, 1};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// White space of the C locale, as ParseDecimalPrefix skips it.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The eight bytes at `at`, the first in the lowest byte (both targets are
// little-endian).
static_assert(std::endian::native == std::endian::little);
std::uint64_t LoadEight(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// How many of the bytes of `word`, from the first, are decimal digits. Each
// byte is tested on its own: no carry crosses from one byte to the next.
int LeadingDigits(std::uint64_t word) {
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    std::uint64_t low = word & ~kHigh;
    std::uint64_t above9 = (low + 0x4646464646464646) & kHigh;   // 0x3A and up
    std::uint64_t below0 = ~(low + 0x5050505050505050) & kHigh;  // below 0x30
    std::uint64_t other = above9 | below0 | (word & kHigh);
    return std::countr_zero(other) / 8;  // 64 / 8 when there is none
}

// The value of the first `count` (1 to 8) digits of `word`: pairs, then
// fours, then all eight are combined, each step within its lanes.
std::uint32_t DigitsValue(std::uint64_t word, int count) {
    std::uint64_t digits = (word & 0x0F0F0F0F0F0F0F0F) << (8 * (8 - count));
    digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FF;
    digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFF;
    return static_cast<std::uint32_t>(digits * 10000 + (digits >> 32));
}

// The digits at `at`, before `end`: false when there are more than `most`.
// Eight bytes from `at` on must be readable.
bool ReadDigits(const char*& at, const char* end, int most, std::uint32_t* value, int* count) {
    std::uint64_t word = LoadEight(at);
    int digits = LeadingDigits(word);
    auto left = static_cast<int>(end - at);
    *count = digits < left ? digits : left;
    if (*count > most) return false;
    *value = *count == 0 ? 0 : DigitsValue(word, *count);
    at += *count;
    return true;
}

}  // namespace

ShortMoveAmount MakeShortMoveAmount(float amount) {
    if (!(std::fabs(amount) <= kLargestAmount)) return {};  // NaN too
    // Exact: a float has 24 significant bits and 10^6 = 15625 * 2^6 adds 14.
    double millionths = double{amount} * 1e6;
    if (millionths != std::floor(millionths)) return {};
    return {true, static_cast<std::int64_t>(millionths)};
}

namespace {

// The short way on text that has eight readable bytes past its end.
std::size_t MoveReadable(const char* at, const char* end, ShortMoveAmount amount, char* out) {
    // The two tabs that a props file puts before every value, at once.
    if (end - at >= 2 && at[0] == '\t' && at[1] == '\t') at += 2;
    while (at < end && IsSpace(*at)) ++at;
    bool negative = at < end && *at == '-';
    if (at < end && (*at == '-' || *at == '+')) ++at;
    std::uint32_t whole = 0, fraction = 0;
    int wholeDigits = 0, decimals = 0;
    if (!ReadDigits(at, end, kMostWholeDigits, &whole, &wholeDigits)) return 0;
    if (at < end && IsDigit(*at)) return 0;
    if (at < end && *at == '.') {
        ++at;
        if (!ReadDigits(at, end, kMostDecimals, &fraction, &decimals)) return 0;
    }
    if (wholeDigits + decimals == 0 || (at < end && (*at == 'e' || *at == 'E'))) return 0;

    std::int64_t value = std::int64_t{whole} * 1000000 + fraction * kMillionthsPerUnit[decimals];
    std::int64_t moved = (negative ? -value : value) + amount.millionths;
    if (moved == 0) return 0;
    out[0] = out[1] = '\t';
    auto magnitude = static_cast<std::uint64_t>(moved < 0 ? -moved : moved);
    return 2 + FormatMillionths(magnitude, moved < 0, out + 2);
}

}  // namespace

std::size_t MoveShortDecimal(const char* text, std::size_t length, std::size_t readable,
                             ShortMoveAmount amount, char* out) {
    if (!amount.usable || length > kLongestText) return 0;
    if (readable >= length + sizeof(std::uint64_t)) {
        return MoveReadable(text, text + length, amount, out);
    }
    char padded[kPaddedText] = {};
    std::memcpy(padded, text, length);
    return MoveReadable(padded, padded + length, amount, out);
}

}  // namespace propsmover
