/*
 * Runs PastedDigits over texts it takes and texts it refuses, checking the return value and the
 * output string for both.
 */
#include "heightconv/dialogkit/pasted_digits.h"

#include <gtest/gtest.h>

namespace heightconv::dialogkit::testing {
namespace {

TEST(PastedDigits, DigitsWithWhiteSpaceAroundThemAndNothingElse) {
    struct Case {
        const char* text;
        const char* digits;  // null: refused
    };
    const Case kCases[] = {
        {"1024", "1024"},
        {" 64", "64"},
        {"128\n", "128"},
        {"\t256\r\n", "256"},
        {"", ""},
        {"512 x 512", nullptr},
        {"5 12", nullptr},
        {"-5", nullptr},
        {"2.5e3", nullptr},
        {"abc", nullptr},
        {"  \n", nullptr},
        {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x98", nullptr},  // full-width 128
        {"12\xC2\xA0", nullptr},                            // a no-break space is no blank
    };
    for (const Case& c : kCases) {
        // The preset value shows whether a refused text left the output alone. The empty text is
        // accepted, so there the output must become empty and not stay as preset.
        std::string digits = "unchanged";
        EXPECT_EQ(PastedDigits(c.text, digits), c.digits != nullptr) << '"' << c.text << '"';
        EXPECT_EQ(digits, c.digits ? c.digits : "unchanged") << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace heightconv::dialogkit::testing
