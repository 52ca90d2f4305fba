// The scrambler: a rolling XOR over 32-bit little-endian words, keyed by the
// block's length and a build-wide seed. It is its own inverse, and a block can
// only be unscrambled whole, with the count it was scrambled with.
//
// Scrambling hides content from casual reading; it is no protection.
#pragma once

#include <cstdint>

// Transforms the first count / 4 words of `block` in place; the last count % 4
// bytes, and any block of 3 bytes or fewer, stay as they are.
void ScrambleBlock(void* block, std::int32_t count);

namespace datafile {

// The seed this build scrambles with (the DATAFILE_SCRAMBLE_SEED setting).
std::uint32_t ScrambleSeed();

}  // namespace datafile
