/*
 * Pins down the rounding when dialog units become pixels, and the edge cases of MulDiv.
 */
#include "heightconv/dialogkit/dialog_units.h"

#include <gtest/gtest.h>

namespace heightconv::dialogkit::testing {
namespace {

TEST(DialogUnits, ConvertWithTheDialogFontsBaseUnitsRoundingHalvesUp) {
    struct Case {
        int x, y, expectedX, expectedY;
    };
    // Browse at 127,30 sized 50x14, and the 255x170 client area.
    const Case cases[] = {
        {127, 30, 191, 49}, {50, 14, 75, 23}, {255, 170, 383, 276}, {0, 0, 0, 0}, {1, 1, 2, 2}};
    // The expected values fit 1.5 pixels per unit across and 1.625 down: x 127 gives 190.5,
    // rounded to 191, and y 30 gives 48.75, rounded to 49.
    for (const Case& c : cases) {
        EXPECT_EQ(DialogUnitsToPixelsX(c.x), c.expectedX) << c.x;
        EXPECT_EQ(DialogUnitsToPixelsY(c.y), c.expectedY) << c.y;
    }
}

TEST(DialogUnits, MulDivRoundsHalfAwayFromZeroAndRejectsZeroDivisor) {
    EXPECT_EQ(MulDiv(3, 1, 2), 2);
    EXPECT_EQ(MulDiv(-3, 1, 2), -2);
    EXPECT_EQ(MulDiv(3, -1, 2), -2);
    // The product, 6000000000, does not fit in 32 bits.
    EXPECT_EQ(MulDiv(2000000000, 3, 4), 1500000000);  // no overflow in between
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

}  // namespace
}  // namespace heightconv::dialogkit::testing
