// Finding line ends and zero bytes in the image, a 64-byte block at a time.
#include "datafile/line_scanner.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace datafile {
namespace {
constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kLF = 0x0A;
constexpr std::uint32_t kBlock = kPairEndsBlock;

// Bit i is set when block[i] is an LF whose previous byte is a CR; `crBefore`
// tells whether the byte before the block is one. Only `count` bytes are read.
std::uint64_t PairEndsScalar(const std::uint8_t* block, std::uint32_t count, bool crBefore) {
    std::uint64_t ends = 0;
    bool previousCr = crBefore;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (block[i] == kLF && previousCr) ends |= std::uint64_t{1} << i;
        previousCr = block[i] == kCR;
    }
    return ends;
}

std::uint64_t PairEnds(const std::uint8_t* block, bool crBefore) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kLF));
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCR));
    std::uint64_t lfs = 0, crs = 0;
    for (int part = 0; part < 4; ++part) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        auto lfBits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
        auto crBits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
        lfs |= std::uint64_t{lfBits} << (16 * part);
        crs |= std::uint64_t{crBits} << (16 * part);
    }
    return lfs & ((crs << 1) | (crBefore ? 1 : 0));
#else
    return PairEndsScalar(block, kBlock, crBefore);
#endif
}
}  // namespace

// The first LF in [from, end) whose previous byte is CR, or `end`. The ends of
// one 64-byte block of the image are found at once and kept for the next
// lines, which are mostly much shorter than a block.
std::uint32_t LineScanner::NextPairEnd(const std::uint8_t* data, std::uint32_t size,
                                       std::uint32_t from, std::uint32_t end) {
    while (from < end) {
        std::uint32_t base = from & ~(kBlock - 1);
        if (pairEndsBase != base) BlockPairEnds(data, size, base);
        std::uint64_t ahead = pairEnds >> (from - base);
        if (ahead != 0) {
            std::uint32_t at = from + static_cast<std::uint32_t>(std::countr_zero(ahead));
            return at < end ? at : end;
        }
        if (end - base <= kBlock) break;
        from = base + kBlock;
    }
    return end;
}

std::uint64_t LineScanner::BlockPairEnds(const std::uint8_t* data, std::uint32_t size,
                                         std::uint32_t base) {
    bool crBefore = base != 0 && data[base - 1] == kCR;
    pairEnds = std::uint64_t{base} + kBlock <= size
                   ? PairEnds(data + base, crBefore)
                   : PairEndsScalar(data + base, size - base, crBefore);
    pairEndsBase = base;
    return pairEnds;
}

void LineScanner::FindZeroAhead(const std::uint8_t* data, std::uint32_t size,
                                std::uint32_t position) {
    const void* zero = std::memchr(data + position, 0, size - position);
    zeroFrom = position;
    zeroAhead =
        zero ? static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(zero) - data) : size;
}

}  // namespace datafile
