/*
 * Scales an int by a ratio, widening to 64 bits so the product cannot overflow before the
 * division.
 */
#include "heightconv/dialogkit/dialog_units.h"

#include <cstdint>

namespace heightconv::dialogkit {

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const std::int64_t half = (c < 0 ? -c : c) / 2;
    const bool negative = (product < 0) != (c < 0);
    // For 42 / 4, (42 + 2) / 4 gives 11.
    const std::int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -c : c);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace heightconv::dialogkit
