#include "heightconv/convert/gray_rows.h"

#include <cstring>

namespace heightconv {

const unsigned char* GrayRows::RowAsItIs(std::int32_t row) const {
    if (!scale_.IsIdentity() || (layout_.bytesPerSample == 2 && !layout_.bigEndian)) return nullptr;
    const std::int64_t y = std::int64_t{crop_.y} + row;
    return samples_.Row(y) + std::int64_t{crop_.x} * layout_.bytesPerSample;
}

void GrayRows::Row(std::int32_t row, unsigned char* out) const {
    if (const unsigned char* same = RowAsItIs(row)) {
        std::memcpy(out, same, RowBytes());
        return;
    }
    const std::int64_t y = std::int64_t{crop_.y} + row;
    const unsigned char* first = samples_.Row(y) + std::int64_t{crop_.x} * layout_.bytesPerSample;
    const std::size_t count = static_cast<std::size_t>(crop_.width);
    if (scale_.IsIdentity() && layout_.bytesPerSample == 2 && depth_ == 16) {
        // A little-endian 16-bit map kept at 16 bits, the PNG's common case:
        // each pair swapped. The PNG writer's workers wait on this loop.
        for (std::size_t i = 0; i < count; ++i) {
            out[2 * i] = first[2 * i + 1];
            out[2 * i + 1] = first[2 * i];
        }
        return;
    }
    if (layout_.bytesPerSample == 2 && !layout_.bigEndian && depth_ == 8) {
        // The common case of a 16-bit map to TGA, kept free of branches so
        // the compiler can work on many samples at once.
        if (scale_.IsHalving()) {
            for (std::size_t i = 0; i < count; ++i) {
                const unsigned sample = unsigned{first[2 * i + 1]} << 8 | first[2 * i];
                out[i] = static_cast<unsigned char>((sample + 128) / 257);
            }
            return;
        }
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<unsigned char>(scale_(first[2 * i + 1] << 8 | first[2 * i]));
        return;
    }
    SampleLayout inRow = layout_;
    inRow.header = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t level = scale_(SampleAt(first, inRow, std::int64_t(i), 0));
        if (depth_ == 8) {
            out[i] = static_cast<unsigned char>(level);
        } else {
            out[2 * i] = static_cast<unsigned char>(level >> 8);
            out[2 * i + 1] = static_cast<unsigned char>(level);
        }
    }
}

}  // namespace heightconv
