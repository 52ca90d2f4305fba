/*
 * Turns the text of a size field into a 32-bit integer without consulting the locale.
 * ParseLeadingNumber collects the longest numeric prefix and ignores what follows; TruncateToInt32
 * then brings the double into range. Text without a leading number ends as 0.
 */
#include "heightconv/app/size_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace heightconv {
namespace {

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double ParseLeadingNumber(const char* text) {
    if (text == nullptr) return 0.0;
    const char* p = text;
    while (IsCSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';

    // Gather the number by hand so the decimal point is always '.', then let
    // from_chars, which never looks at the locale, do the rounding.
    std::string number;
    bool anyDigit = false;
    while (IsDigit(*p)) {
        number += *p++;
        anyDigit = true;
    }
    if (*p == '.') {
        number += *p++;
        while (IsDigit(*p)) {
            number += *p++;
            anyDigit = true;
        }
    }
    if (!anyDigit) return 0.0;
    bool negativeExponent = false;
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-') ++exponent;
        // An exponent counts only with a digit after it: "5e+" reads as 5, and "1.5e3x" as 1500.
        if (IsDigit(*exponent)) {
            negativeExponent = p[1] == '-';
            number.append(p, exponent);
            for (p = exponent; IsDigit(*p); ++p) number += *p;
        }
    }

    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    // from_chars leaves value untouched here, so the exponent's sign picks the result: 1e999
    // becomes infinity, 1e-999 zero.
    if (error == std::errc::result_out_of_range) {
        value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

std::int32_t TruncateToInt32(double value) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for values
    // that do not fit.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace heightconv
