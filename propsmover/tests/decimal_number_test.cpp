#include "propsmover/decimal_number.h"

#include <gtest/gtest.h>

#include <cmath>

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
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDecimalPrefix(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(ParseDecimalPrefix, OutOfRangeBehavesAsTheCLibraryDoes) {
    EXPECT_TRUE(std::isinf(ParseDecimalPrefix("1e400")));
    EXPECT_EQ(ParseDecimalPrefix("1e-400"), 0.0);
}

}  // namespace
}  // namespace propsmover::testing
