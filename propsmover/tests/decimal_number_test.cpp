/*
 * Checks ParseDecimalPrefix in three ways: a table of texts with the values they must give, two
 * inputs beyond the range of a double, and a comparison with strtod down to the last bit. The
 * table holds forms where strtod would answer differently, such as hexadecimal and infinity, so
 * the comparison is fed plain decimals only. Its random texts come from a fixed seed, so a failing
 * text turns up again on the next run.
 */
#include "propsmover/decimal_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace propsmover::testing {
namespace {

TEST(ParseDecimalPrefix, TakesTheLongestDecimalPrefixAndNothingElse) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"100", 100.0},
        {"-50", -50.0},
        {"+2.5", 2.5},
        {"  \t\n7", 7.0},
        {"\t\t10 comment", 10.0},
        {"1,5", 1.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E-2x", 0.01},
        {"2e", 2.0},
        {"2e+", 2.0},
        {"abc", 0.0},
        {"", 0.0},
        {"-", 0.0},
        {".", 0.0},
        {"0x10", 0.0},
        {"inf", 0.0},
        {"-infinity", 0.0},
        {"nan", 0.0},
        {"1000.001", 1000.001},
    };
    // EXPECT_EQ takes 0.0 and -0.0 as equal, so the sign of a zero is left to the bit comparison
    // further down.
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDecimalPrefix(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(ParseDecimalPrefix, OutOfRangeBehavesAsTheCLibraryDoes) {
    EXPECT_TRUE(std::isinf(ParseDecimalPrefix("1e400")));
    EXPECT_EQ(ParseDecimalPrefix("1e-400"), 0.0);
}

// Short decimals take a faster road than long ones; both must give strtod's
// correctly rounded value, at the edges of the fast road too.
TEST(ParseDecimalPrefix, AgreesWithTheCLibraryOnShortAndLongDecimals) {
    std::vector<std::string> texts = {"9007199254740992",
                                      "9007199254740993",
                                      "9007199254740991.5",
                                      "0.0000000000000000000001",
                                      "0.00000000000000000000001",
                                      "1234567890123456789",
                                      "12345678901234567890",
                                      "-0",
                                      "-0.0",
                                      "0.1",
                                      "2.675",
                                      "8191.999999999999",
                                      "+00000000000000000000001",
                                      "4503599627370497.5",
                                      "-.000001"};
    std::mt19937_64 random(7);
    for (int i = 0; i < 100000; ++i) {
        // The shift by 0 to 63 bits spreads the lengths over 1 to 20 digits; unshifted draws would
        // nearly all have 19 or 20.
        std::string digits = std::to_string(random() >> (random() % 64));
        // The point may also land before the first digit or after the last: "12" gives ".12",
        // "1.2" or "12.".
        std::size_t point = random() % (digits.size() + 1);
        std::string text = (random() % 2 ? "-" : "") + digits.substr(0, point) + "." +
                           digits.substr(point) + (random() % 4 == 0 ? "7" : "");
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        double expected = std::strtod(text.c_str(), nullptr);
        double parsed = ParseDecimalPrefix(text.c_str());
        ASSERT_EQ(std::bit_cast<std::uint64_t>(parsed), std::bit_cast<std::uint64_t>(expected))
            << text;
    }
}

}  // namespace
}  // namespace propsmover::testing
