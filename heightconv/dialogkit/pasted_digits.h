// What a paste into a number field gives, on every backend alike.
#pragma once

#include <string>

namespace heightconv::dialogkit {

// The digits 0 to 9 that `text` (UTF-8) holds once the white space around
// them is trimmed, as a line copied from a terminal brings a newline along;
// false, the field left as it was, when anything else is in it. Taking only
// the digits of a mixed text would turn "512 x 512" into 512512 and "-5" into
// 5; digits of other scripts (full-width "１２８" among them) are refused
// too, so that a field holds the number it shows.
bool PastedDigits(const std::string& text, std::string& digits);

}  // namespace heightconv::dialogkit
