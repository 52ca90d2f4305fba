/*
 * Builds repeatable props text: a generator with a fixed seed varies the numbers, and whole
 * records are appended until the size is reached and the excess is cut.
 */
#include "bench/level_image.h"

#include <cstdio>

namespace bench {

std::vector<std::uint8_t> LevelImage(std::uint32_t size) {
    std::vector<std::uint8_t> bytes;
    // A record is under 128 bytes, so the overshoot never reallocates.
    bytes.reserve(std::size_t{size} + 256);
    std::uint32_t x = 2024;
    char line[128];
    while (bytes.size() < size) {
        x = x * 1664525u + 1013904223u;
        int n = std::snprintf(line, sizeof line,
                              "\tPROP\r\n\t\tcrate_%u\r\n\t\t%f\r\n\t\t%f\r\n\t\t%u\r\n", x >> 20,
                              (x >> 8) / 16.0, (x & 0xFFFF) / 8.0, x % 360);
        bytes.insert(bytes.end(), line, line + n);
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace bench
