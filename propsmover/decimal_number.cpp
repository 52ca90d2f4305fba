#include "propsmover/decimal_number.h"

#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace propsmover {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// White space of the C locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the decimal number at the start of `s`, or 0 when there is none.
std::size_t DecimalLength(const char* s) {
    std::size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    std::size_t digits = 0;
    while (IsDigit(s[i])) ++i, ++digits;
    if (s[i] == '.') {
        ++i;
        while (IsDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (s[i] == 'e' || s[i] == 'E') {
        std::size_t j = i + 1;
        if (s[j] == '+' || s[j] == '-') ++j;
        if (IsDigit(s[j])) {
            while (IsDigit(s[j])) ++j;
            i = j;
        }
    }
    return i;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t kLargestExactInteger = std::uint64_t{1} << 53;
constexpr int kMostDigitsInAWord = 19;

// Adds the digits at `at` to `digits`; gives the end of the digits.
const char* AccumulateDigits(const char* at, std::uint64_t* digits) {
    // Wraps around for more than 19 digits, which the caller then refuses.
    for (; IsDigit(*at); ++at) *digits = *digits * 10 + static_cast<std::uint64_t>(*at - '0');
    return at;
}

// The common short decimal without an exponent, such as -1234.567, in one
// pass and one division: when the digits as an integer and the power of ten
// are both exact doubles, the correctly rounded quotient is the correctly
// rounded value. That holds only where doubles are computed in double
// precision, not in the wider registers of the x87 unit. False when the fast
// way does not apply.
bool ParseShortDecimal(const char* s, double* value) {
    if (FLT_EVAL_METHOD != 0) return false;
    const char* integer = (*s == '+' || *s == '-') ? s + 1 : s;
    std::uint64_t digits = 0;
    const char* at = AccumulateDigits(integer, &digits);
    auto count = static_cast<std::size_t>(at - integer);
    std::size_t decimals = 0;
    if (*at == '.') {
        const char* fraction = at + 1;
        at = AccumulateDigits(fraction, &digits);
        decimals = static_cast<std::size_t>(at - fraction);
    }
    count += decimals;
    if (count == 0 || count > kMostDigitsInAWord || *at == 'e' || *at == 'E') return false;
    if (digits > kLargestExactInteger || decimals >= std::size(kExactPowersOfTen)) return false;
    double magnitude = static_cast<double>(digits) / kExactPowersOfTen[decimals];
    *value = *s == '-' ? -magnitude : magnitude;
    return true;
}

}  // namespace

double ParseDecimalPrefix(const char* text) {
    while (IsSpace(*text)) ++text;
    double fast = 0.0;
    if (ParseShortDecimal(text, &fast)) return fast;
    std::size_t length = DecimalLength(text);
    if (length == 0) return 0.0;
    // strtod reads the same longest decimal prefix, correctly rounded, and
    // gives the infinity or the nearest tiny value out of range. The
    // command never sets a locale, so it reads in the C locale. Only a
    // hexadecimal number would be read further: its decimal prefix is a
    // zero.
    const char* digits = (*text == '+' || *text == '-') ? text + 1 : text;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        return *text == '-' ? -0.0 : 0.0;
    }
    return std::strtod(text, nullptr);
}

}  // namespace propsmover
