// The heightmap the dialog tests convert: 4 x 4 samples, the one at row r,
// column c holding 16 * r + c, so that every byte of a TGA names its place.
#pragma once

#include <string>

namespace heightconv::testing {

inline std::string FourByFourHeightmap() {
    std::string samples;
    for (int i = 0; i < 16; ++i) samples += static_cast<char>(16 * (i / 4) + i % 4);
    return samples;
}

}  // namespace heightconv::testing
