/*
 * XORs a block in place, one word at a time, going through bytes so that neither the host's byte
 * order nor the block's alignment matters.
 */
#include "datafile/scramble.h"

#include <bit>
#include <cstring>

#ifndef DATAFILE_SCRAMBLE_SEED
#error "DATAFILE_SCRAMBLE_SEED must be set by the build"
#endif

namespace {

std::uint32_t LoadLittleEndian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

void StoreLittleEndian(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

namespace datafile {

std::uint32_t ScrambleSeed() { return static_cast<std::uint32_t>(DATAFILE_SCRAMBLE_SEED); }

}  // namespace datafile

void ScrambleBlock(void* block, std::int32_t count) {
    auto* p = static_cast<std::uint8_t*>(block);
    std::int32_t n = count;
    std::uint32_t key = ~static_cast<std::uint32_t>(n) ^ datafile::ScrambleSeed();
    while (n > 3) {
        StoreLittleEndian(p, LoadLittleEndian(p) ^ key);
        // The next key comes from the old key and the bytes left, not from the data, so a second
        // pass meets the same keys. With count 10, n is 10, then 6, and the loop ends at 2.
        key = std::rotr(key, static_cast<int>(key & 31)) ^ static_cast<std::uint32_t>(n);
        n -= 4;
        p += 4;
    }
}
