#include "heightconv/dialogkit/pasted_digits.h"

namespace heightconv::dialogkit {
namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool PastedDigits(const std::string& text, std::string& digits) {
    std::string::size_type begin = 0;
    std::string::size_type end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    for (std::string::size_type i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    // White space alone is nothing to paste, not an empty number.
    if (begin == end && !text.empty()) return false;
    digits = text.substr(begin, end - begin);
    return true;
}

}  // namespace heightconv::dialogkit
