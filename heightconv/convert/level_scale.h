// Output levels of source samples: the full source range spread over the
// output's (a 16-bit sample v becomes round(v * 255 / 65535) in 8 bits), or,
// normalized, the map's lowest sample to 0 and its highest to the output's top.
#pragma once

#include <cstdint>
#include <memory>

namespace heightconv {

class LevelScale {
  public:
    // False only when memory for the table runs out.
    bool Prepare(int sourceDepth, int outputDepth, bool normalize, std::uint32_t low,
                 std::uint32_t high);

    bool IsIdentity() const { return identity_; }
    // round(v * 255 / 65535): the plain 16-bit to 8-bit scaling.
    bool IsHalving() const { return halve_; }
    std::uint32_t operator()(std::uint32_t sample) const {
        if (identity_) return sample;
        if (halve_) return (sample + 128) / 257;  // round(v * 255 / 65535) exactly
        return table_[sample];
    }

  private:
    bool identity_ = true;
    bool halve_ = false;
    std::unique_ptr<std::uint16_t[]> table_;
};

// round((sample - low) * top / (high - low)), and 0 for every sample when the
// map is flat: the rule the table holds.
std::uint32_t StretchLevel(std::uint32_t sample, std::uint32_t low, std::uint32_t high,
                           std::uint32_t top);

}  // namespace heightconv
