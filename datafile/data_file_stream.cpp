// The stream operations: reading and writing the in-memory image.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "datafile/data_file.h"
#include "datafile/image_memory.h"

namespace {
constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kLF = 0x0A;
constexpr std::uint32_t kBlock = datafile::kPairEndsBlock;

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

void DataFile::Read(void* dst, std::uint32_t len) {
    if (len == 0 || position >= size) return;
    std::uint32_t count = len < size - position ? len : size - position;
    std::memcpy(dst, data + position, count);
    position += count;
}

// Same result as reading one byte at a time and ending the line at the first
// LF that follows a CR: a line is cut after `limit` bytes, only CR LF ends it,
// and a CR LF pair split by the cut is not recognised. Scanning with memchr
// keeps whole-file passes near memory speed.
DataFile::LineCut DataFile::CutLine(std::uint32_t limit) const {
    std::uint32_t available = size - position;
    std::uint32_t count = available < limit ? available : limit;
    const std::uint8_t* line = data + position;
    // The first LF at index >= 1 whose previous byte is CR ends the line.
    std::uint32_t from = 1;
    while (from < count) {
        const void* hit = std::memchr(line + from, kLF, count - from);
        if (!hit) break;
        auto at = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - line);
        if (line[at - 1] == kCR) return {at - 1, at + 1};
        from = at + 1;
    }
    return {count, count};
}

void DataFile::ReadLine(char* buf, std::int32_t max) {
    if (max < 1) return;
    if (position >= size) {
        buf[0] = '\0';
        return;
    }
    LineCut cut = CutLine(static_cast<std::uint32_t>(max - 1));
    std::memcpy(buf, data + position, cut.stored);
    buf[cut.stored] = '\0';
    position += cut.consumed;
}

// The first LF in [from, end) whose previous byte is CR, or `end`. The ends of
// one 64-byte block of the image are found at once and kept for the next
// lines, which are mostly much shorter than a block.
std::uint32_t DataFile::NextPairEnd(std::uint32_t from, std::uint32_t end) {
    while (from < end) {
        std::uint32_t base = from & ~(kBlock - 1);
        if (pairEndsBase != base) BlockPairEnds(base);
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

std::uint64_t DataFile::BlockPairEnds(std::uint32_t base) {
    bool crBefore = base != 0 && data[base - 1] == kCR;
    pairEnds = std::uint64_t{base} + kBlock <= size
                   ? PairEnds(data + base, crBefore)
                   : PairEndsScalar(data + base, size - base, crBefore);
    pairEndsBase = base;
    return pairEnds;
}

void DataFile::FindZeroAhead() {
    const void* zero = std::memchr(data + position, 0, size - position);
    zeroAhead =
        zero ? static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(zero) - data) : size;
    zeroAheadKnown = true;
}

void DataFile::Write(const void* src, std::uint32_t len) {
    if (len == 0 || writeFailed) return;
    zeroAheadKnown = false;
    pairEndsBase = kNoPairEnds;
    if (openFlags == 0 || (state & DF_MAPPED)) {
        writeFailed = true;
        FailWith(Problem::File, platform::FileError::AccessDenied);
        return;
    }
    std::uint64_t end = static_cast<std::uint64_t>(position) + len;
    if (end > capacity) {
        if (end > UINT32_MAX) {
            writeFailed = true;
            FailWith(Problem::TooLargeForForm, platform::FileError::TooLarge);
            return;
        }
        // Grown additively by whole steps from the old capacity, never
        // rounded; the last step stops at the largest size 32 bits can hold.
        std::uint64_t steps =
            (end - capacity + datafile::kDataFileGrowthStep - 1) / datafile::kDataFileGrowthStep;
        std::uint64_t grown =
            std::min<std::uint64_t>(capacity + steps * datafile::kDataFileGrowthStep, UINT32_MAX);
        // The block behind the image grows faster than its capacity: a C
        // runtime whose realloc copies would otherwise copy the whole image at
        // every step.
        std::size_t room = imageRoom > capacity ? imageRoom : capacity;
        void* block = datafile::GrowBytes(data, static_cast<std::size_t>(grown), &room);
        if (!block) {
            writeFailed = true;
            FailWith(Problem::OutOfMemory);
            return;
        }
        data = static_cast<std::uint8_t*>(block);
        imageRoom = room;
        capacity = static_cast<std::uint32_t>(grown);
    }
    std::memcpy(data + position, src, len);
    position += len;
    if (position > size) size = position;
}

void DataFile::WriteLine(const char* text) {
    WriteLine(text, static_cast<std::uint32_t>(std::strlen(text)));
}

void DataFile::WriteLine(const char* text, std::uint32_t length) {
    static constexpr std::uint8_t kLineEnd[2] = {kCR, kLF};
    // Lines that fit the image skip the two growth checks: the common case
    // when a whole file is written line by line.
    if (!writeFailed && !(state & DF_MAPPED) && openFlags != 0 &&
        std::uint64_t{position} + length + sizeof kLineEnd <= capacity) {
        zeroAheadKnown = false;
        pairEndsBase = kNoPairEnds;
        std::memcpy(data + position, text, length);
        std::memcpy(data + position + length, kLineEnd, sizeof kLineEnd);
        position += length + static_cast<std::uint32_t>(sizeof kLineEnd);
        if (position > size) size = position;
        return;
    }
    Write(text, length);
    Write(kLineEnd, sizeof kLineEnd);
}
