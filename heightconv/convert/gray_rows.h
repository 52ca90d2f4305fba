// The rows of the output image: a crop of the map's samples at the output's
// levels, one row at a time, top row first. 8-bit rows are one byte a pixel,
// 16-bit rows two, high byte first, as PGM and PNG store them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "heightconv/convert/level_scale.h"
#include "heightconv/convert/sample_layout.h"
#include "heightconv/convert/sample_rows.h"

namespace heightconv {

struct Crop {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

class GrayRows {
  public:
    GrayRows(SampleRows& samples, const SampleLayout& layout, const Crop& crop,
             const LevelScale& scale, int depth)
        : samples_(samples), layout_(layout), crop_(crop), scale_(scale), depth_(depth) {}

    std::int32_t Width() const { return crop_.width; }
    std::int32_t Height() const { return crop_.height; }
    int Depth() const { return depth_; }
    std::size_t RowBytes() const {
        return static_cast<std::size_t>(crop_.width) * static_cast<std::size_t>(depth_ / 8);
    }
    // Fills RowBytes() bytes with row `row` (0 at the top).
    void Row(std::int32_t row, unsigned char* out) const;
    // Row `row` where the samples are the image's bytes as they are (valid
    // until the next call), so that it goes out without a copy; null where
    // Row has to convert them.
    const unsigned char* RowAsItIs(std::int32_t row) const;

  private:
    SampleRows& samples_;
    SampleLayout layout_;
    Crop crop_;
    const LevelScale& scale_;
    int depth_;
};

}  // namespace heightconv
