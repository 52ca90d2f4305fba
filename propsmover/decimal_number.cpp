#include "propsmover/decimal_number.h"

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
    // strtod sees only the validated decimal text, so its hexadecimal and
    // infinity forms can never apply; the programs keep the C locale.
    std::string number(text, length);
    return std::strtod(number.c_str(), nullptr);
}

}  // namespace propsmover
