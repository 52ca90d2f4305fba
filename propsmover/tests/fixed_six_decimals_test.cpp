/*
 * Holds FormatFixedSixDecimals to the text of "%f" on chosen edges, ties and random magnitudes,
 * then checks the calls it must decline. A return of 0 means that nothing was written, and the
 * comparison accepts it only for magnitudes above 9.2e12.
 */
#include "propsmover/fixed_six_decimals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace propsmover::testing {
namespace {

// The C library's "%f" is the reference, whatever range a value falls in.
void ExpectSameAsPrintf(double value) {
    // The largest double needs 318 bytes in "%f": a sign, 309 digits, the point, six decimals and
    // the terminator.
    char ours[64], reference[400];
    std::snprintf(reference, sizeof reference, "%f", value);
    if (FormatFixedSixDecimals(value, ours, sizeof ours) == 0) {
        EXPECT_GT(std::fabs(value), 9.2e12) << reference << " should have been in range";
        return;
    }
    ASSERT_STREQ(ours, reference) << "for " << value;
}

TEST(FormatFixedSixDecimals, MatchesPrintfOnTiesEdgesAndRandomValues) {
    for (double v : {0.0,       -0.0,
                     1e-9,      -1e-9,
                     5e-7,      4.9999999e-7,
                     0.0078125, 0.0234375,
                     2.5e-6,    1000.0009765625,
                     123456.5,  9.2e12,
                     9.3e12,    4503599627370496.0,
                     1e-310,    -5e-324,
                     0.1,       0.2,
                     0.3,       999999.9999995,
                     128.5,     -64.25}) {
        ExpectSameAsPrintf(v);
    }
    // Exact ties at the seventh decimal: odd multiples of 2^-k.
    for (int k = 1; k <= 30; ++k) {
        // With k at 7 the last of seven decimals is a 5: 1/128 is 0.0078125, halfway between
        // 0.007812 and 0.007813.
        for (int odd = 1; odd < 200; odd += 2) ExpectSameAsPrintf(std::ldexp(odd, -k));
    }
    std::mt19937_64 rng(42);
    // Drawing the exponent evenly gives tiny values, which print as zero, as good a chance as
    // large ones.
    std::uniform_real_distribution<double> exponent(-30.0, 16.0);
    for (int i = 0; i < 200000; ++i) {
        double v = std::pow(10.0, exponent(rng)) * ((rng() & 1) ? 1 : -1);
        ExpectSameAsPrintf(v);
        ExpectSameAsPrintf(std::nextafter(v, 0.0));
    }
}

TEST(FormatFixedSixDecimals, LeavesWhatItCannotWriteToTheCaller) {
    char out[64] = "untouched";
    EXPECT_EQ(FormatFixedSixDecimals(1e13, out, sizeof out), 0u);
    EXPECT_EQ(FormatFixedSixDecimals(INFINITY, out, sizeof out), 0u);
    EXPECT_EQ(FormatFixedSixDecimals(NAN, out, sizeof out), 0u);
    // "1.000000" takes nine bytes with its terminator, one more than offered.
    EXPECT_EQ(FormatFixedSixDecimals(1.0, out, 8), 0u);
    EXPECT_STREQ(out, "untouched");
}

}  // namespace
}  // namespace propsmover::testing
