#include "propsmover/decimal_number.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

double ParseDecimalPrefix(const char* text) {
    while (IsSpace(*text)) ++text;
    std::size_t length = DecimalLength(text);
    if (length == 0) return 0.0;
    // from_chars is locale-independent and correctly rounded, as strtod is in
    // the C locale, but takes no '+'.
    const char* first = *text == '+' ? text + 1 : text;
    double value = 0.0;
    auto [end, error] = std::from_chars(first, text + length, value);
    (void)end;
    if (error == std::errc()) return value;
    // Out of range: strtod gives the infinity or the nearest tiny value.
    std::string number(text, length);
    return std::strtod(number.c_str(), nullptr);
}

}  // namespace propsmover
