// The line scanner behind DataFile::TakeLine and TakeWholeLines: it finds the
// lines ReadLine would copy while leaving them in the image, and keeps what it
// learnt about the image (where CR LF pairs end, where the next zero byte is)
// for the lines after.
//
// What it keeps describes one image: whoever changes the bytes or the size of
// the image calls Forget. Moving the position needs no call: a position
// before the place the zero byte was looked for from is noticed, and the
// search is made again.
#pragma once

#include <bit>
#include <cstdint>

namespace datafile {

// TakeLine finds the line ends of this many bytes of the image at once.
inline constexpr std::uint32_t kPairEndsBlock = 64;

// A line as ReadLine(buf, max) delivers it, seen in the image instead of
// copied: TakeLine consumes the same bytes, and `text` holds `length` bytes,
// those that ReadLine's buffer holds up to its terminator. `crLfFollows` tells
// that the bytes consumed are exactly the text and a CR LF, so that the line
// written back with WriteLine is what was read.
struct LineView {
    const char* text;
    std::uint32_t length;
    bool crLfFollows;
};

// The image the scanner reads: `size` bytes at `data`, and the position that
// it reads from and moves forward.
struct ScannedImage {
    const std::uint8_t* data;
    std::uint32_t size;
    std::uint32_t& position;
};

class LineScanner {
  public:
    LineView TakeLine(ScannedImage image, std::int32_t max);
    // Takes, as TakeLine(max) would one by one, the lines that each come out
    // whole (followed by CR LF, no zero byte in the text) and that
    // `accept(text, length)` lets pass; stops before the first that does not
    // and gives the number taken. The lines taken lie back to back in the
    // image, from the old position to the new, so a caller copying them as
    // they are copies that one range. Cheaper per line than TakeLine.
    template <class Accept>
    std::uint32_t TakeWholeLines(ScannedImage image, std::int32_t max, Accept accept);
    // The image changed: nothing kept about it holds any more.
    void Forget() {
        zeroFrom = 1;
        zeroAhead = 0;
        pairEndsBase = kNoPairEnds;
    }

  private:
    // The first zero byte at or after `zeroFrom` is at `zeroAhead` (`size`
    // when there is none). A text file has none, so one search serves every
    // line; it serves a position from `zeroFrom` up to `zeroAhead`, and a
    // position outside that range searches again. zeroFrom > zeroAhead knows
    // nothing.
    std::uint32_t zeroFrom = 1;
    std::uint32_t zeroAhead = 0;
    // Where CR LF pairs end (bit i: the LF at pairEndsBase + i) in the 64-byte
    // block of the image last looked at. A base that is no multiple of 64
    // stands for none.
    static constexpr std::uint32_t kNoPairEnds = 1;
    std::uint64_t pairEnds = 0;
    std::uint32_t pairEndsBase = kNoPairEnds;

    // The offset of the first zero byte at or after `position`, or `size`.
    std::uint32_t ZeroAhead(ScannedImage image) {
        if (image.position < zeroFrom || zeroAhead < image.position) {
            FindZeroAhead(image.data, image.size, image.position);
        }
        return zeroAhead;
    }
    [[gnu::noinline]] void FindZeroAhead(const std::uint8_t* data, std::uint32_t size,
                                         std::uint32_t position);
    // The first pair end in [from, end), or `end`: from the block the last
    // line ended in when it has one, which is most lines.
    std::uint32_t PairEndFrom(const std::uint8_t* data, std::uint32_t size, std::uint32_t from,
                              std::uint32_t end);
    // The way to the end of a line that does not end in the kept block; kept
    // out of line so that the common path of TakeLine stays short.
    [[gnu::noinline]] std::uint32_t NextPairEnd(const std::uint8_t* data, std::uint32_t size,
                                                std::uint32_t from, std::uint32_t end);
    // Finds and keeps the pair ends of the block at `base` (a multiple of 64
    // below `size`), and gives them.
    [[gnu::noinline]] std::uint64_t BlockPairEnds(const std::uint8_t* data, std::uint32_t size,
                                                  std::uint32_t base);
};

inline std::uint32_t LineScanner::PairEndFrom(const std::uint8_t* data, std::uint32_t size,
                                              std::uint32_t from, std::uint32_t end) {
    if ((from & ~(kPairEndsBlock - 1)) == pairEndsBase) {
        std::uint64_t ahead = pairEnds >> (from - pairEndsBase);
        if (ahead != 0) {
            std::uint32_t at = from + static_cast<std::uint32_t>(std::countr_zero(ahead));
            return at < end ? at : end;
        }
    }
    return NextPairEnd(data, size, from, end);
}

// Inline: a whole-file pass calls it once per line, and the call and the
// returned view cost as much as the common path itself.
inline LineView LineScanner::TakeLine(ScannedImage image, std::int32_t max) {
    std::uint32_t& position = image.position;
    if (max < 1 || position >= image.size) return {"", 0, false};
    std::uint32_t zero = ZeroAhead(image);
    std::uint32_t available = image.size - position;
    auto limit = static_cast<std::uint32_t>(max - 1);
    std::uint32_t end = position + (available < limit ? available : limit);
    // The LF of the pair that ends the line is at index >= 1 of the line.
    std::uint32_t lf = PairEndFrom(image.data, image.size, position + 1, end);
    std::uint32_t start = position;
    std::uint32_t stored = lf < end ? lf - 1 - start : end - start;
    std::uint32_t consumed = lf < end ? lf + 1 - start : end - start;
    const char* text = reinterpret_cast<const char*>(image.data + start);
    position += consumed;
    // ReadLine's buffer holds a zero byte of the line as its terminator.
    if (zero - start < stored) return {text, zero - start, false};
    return {text, stored, consumed == stored + 2};
}

template <class Accept>
std::uint32_t LineScanner::TakeWholeLines(ScannedImage image, std::int32_t max, Accept accept) {
    const std::uint32_t size = image.size;
    if (max < 1 || image.position >= size || size - image.position < 2) return 0;
    constexpr std::uint32_t kBlock = kPairEndsBlock;
    const auto limit = static_cast<std::uint32_t>(max - 1);
    // Kept in locals: `accept` reads the image through a char pointer, which
    // would otherwise make every member a fresh load for every line. A whole
    // line holds no zero byte, so the zero stays ahead of the lines taken.
    const std::uint32_t zero = ZeroAhead(image);
    const std::uint8_t* const data = image.data;
    std::uint32_t at = image.position;
    std::uint32_t taken = 0;
    // The pair ends still ahead in the block at `base`, one bit each. The LF
    // of a line's pair is at index >= 1 of the line; after a whole line the
    // next byte is no such LF, as it follows an LF, not a CR.
    std::uint32_t base = (at + 1) & ~(kBlock - 1);
    std::uint64_t ends = base == pairEndsBase ? pairEnds : BlockPairEnds(data, size, base);
    ends &= ~std::uint64_t{0} << (at + 1 - base);
    for (;;) {
        while (ends == 0) {
            // The next block lies past the image or past the limit of the
            // line: it is not whole. (Tested before adding, which could wrap
            // around near 4 GiB.)
            if (size - base <= kBlock || base + kBlock - at >= limit) {
                image.position = at;
                return taken;
            }
            base += kBlock;
            ends = BlockPairEnds(data, size, base);
        }
        std::uint32_t lf = base + static_cast<std::uint32_t>(std::countr_zero(ends));
        ends &= ends - 1;
        std::uint32_t length = lf - 1 - at;
        if (lf - at >= limit || zero - at < length ||
            !accept(reinterpret_cast<const char*>(data + at), length)) {
            break;
        }
        at = lf + 1;
        ++taken;
    }
    image.position = at;
    return taken;
}

}  // namespace datafile
