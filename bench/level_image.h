// The image the data file benchmarks work on: props-file text with varying
// numbers, which compresses like real level data.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// `size` bytes of it, the same on every call.
std::vector<std::uint8_t> LevelImage(std::uint32_t size);

}  // namespace bench
