/*
 * Prepares the mapping from source levels to output levels: a table with an entry for each source
 * level, or just a flag where the depths agree or 16 bits become 8 without normalizing.
 */
#include "heightconv/convert/level_scale.h"

#include <new>

namespace heightconv {

std::uint32_t StretchLevel(std::uint32_t sample, std::uint32_t low, std::uint32_t high,
                           std::uint32_t top) {
    // A flat map (high equal to low) becomes all 0, which also keeps the division below from a
    // zero range. With low 100, high 300 and top 255, sample 200 gives 51200 / 400 = 128.
    if (high <= low || sample <= low) return 0;
    if (sample >= high) return top;
    const std::uint64_t range = high - low;
    // Exact rounding in integers; a half rounds up.
    return static_cast<std::uint32_t>((2 * std::uint64_t{sample - low} * top + range) /
                                      (2 * range));
}

bool LevelScale::Prepare(int sourceDepth, int outputDepth, bool normalize, std::uint32_t low,
                         std::uint32_t high) {
    identity_ = !normalize && sourceDepth == outputDepth;
    halve_ = !normalize && sourceDepth == 16 && outputDepth == 8;
    table_.reset();
    if (identity_ || halve_) return true;
    const std::uint32_t sourceTop = (1u << sourceDepth) - 1;
    const std::uint32_t outputTop = (1u << outputDepth) - 1;
    if (!normalize) {
        low = 0;
        high = sourceTop;
    }
    table_.reset(new (std::nothrow) std::uint16_t[std::size_t{sourceTop} + 1]);
    if (!table_) return false;
    for (std::uint32_t sample = 0; sample <= sourceTop; ++sample)
        table_[sample] = static_cast<std::uint16_t>(StretchLevel(sample, low, high, outputTop));
    return true;
}

}  // namespace heightconv
