// A PNG read over zlib: the signature, the chunks with their CRCs, IHDR,
// PLTE and tRNS, the IDAT chunks inflated as one zlib stream (whose Adler-32
// zlib checks at its end), the rows unfiltered and made gray, and the chunks
// after the image data up to IEND.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "heightconv/convert/gray_image_readers.h"
#include "heightconv/convert/heightmap_conversion.h"

namespace heightconv {
namespace {

// Deflate packs at most 1032 bytes into one (a run of 258-byte matches).
constexpr std::uint64_t kMostInflatedPerByte = 1032;
// Bounds each request for a view of the input at 64 KiB, so a chunk that declares gigabytes is
// worked through piece by piece and each count fits zlib's uInt.
constexpr std::size_t kInputPiece = std::size_t{1} << 16;
// 2^31 - 1, the most a PNG length field may declare. Start holds width and height to the same
// limit, which is what lets them fit the std::int32_t fields of GrayImageInfo.
constexpr std::uint32_t kLongestChunk = 0x7FFFFFFF;

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Adam7: where each pass starts and how far it steps.
constexpr int kPassX[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kPassY[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int kPassStepX[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr int kPassStepY[7] = {8, 8, 8, 4, 4, 2, 2};

// Built byte by byte, so neither the host's byte order nor the pointer's alignment matters. The
// first byte is widened to unsigned before the shift, since 0x80 << 24 does not fit an int.
std::uint32_t BigEndian32(const unsigned char* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

std::uint32_t BigEndian16(const unsigned char* at) { return std::uint32_t{at[0]} << 8 | at[1]; }

// a x b + c, or the largest number when that is more.
std::uint64_t Saturated(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0) {
    // The test divides instead of multiplying, so it cannot overflow itself. Once c is already the
    // largest number, most - c is 0 and every nonzero a gives the largest number again, so a
    // running sum that has saturated stays there.
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (b != 0 && a > (most - c) / b) return most;
    return a * b + c;
}

// How many of `size` columns or rows a pass touches, rounded up. With size 10, start 1 and step 2
// it is (9 + 1) / 2 = 5, namely 1, 3, 5, 7 and 9; with size 4 and start 4 the pass is empty and
// the result is 0.
std::int64_t PassSize(std::int64_t size, int start, int step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

// Picks the neighbor nearest to left + up - upLeft. For left 10, up 20 and upLeft 12 the estimate
// is 18, the distances are 8, 2 and 6, and up is taken.
unsigned char Paeth(int left, int up, int upLeft) {
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    // Ties go to left, then up, then upLeft. The encoder chose in the same order, so changing a <=
    // to < here would decode wrong bytes from that pixel on.
    if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<unsigned char>(left);
    if (toUp <= toUpLeft) return static_cast<unsigned char>(up);
    return static_cast<unsigned char>(upLeft);
}

// Undoes a row's filter in place, going left to right because filters 1, 3 and 4 need the bytes to
// the left already restored. `previous` must be the restored row above, and neither pointer
// includes the filter byte. It works on bytes modulo 256, not samples: at 16 bits the high and low
// bytes are restored separately.
void Unfilter(int filter, unsigned char* row, const unsigned char* previous, std::size_t count,
              std::size_t pixelBytes) {
    switch (filter) {
        case 1:
            // The first pixel has no left neighbor, which counts as zero, so its bytes stand as
            // they are.
            for (std::size_t i = pixelBytes; i < count; ++i)
                row[i] = static_cast<unsigned char>(row[i] + row[i - pixelBytes]);
            break;
        case 2:
            for (std::size_t i = 0; i < count; ++i)
                row[i] = static_cast<unsigned char>(row[i] + previous[i]);
            break;
        case 3:
            for (std::size_t i = 0; i < count; ++i) {
                const unsigned left = i >= pixelBytes ? row[i - pixelBytes] : 0;
                // The sum is taken in unsigned and halved before it is cut to a byte. With left
                // 200 and up 101 it is 301 >> 1 = 150; a sum held in a byte would have wrapped to
                // 45 first.
                row[i] = static_cast<unsigned char>(row[i] + ((left + previous[i]) >> 1));
            }
            break;
        case 4:
            for (std::size_t i = 0; i < count; ++i) {
                const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
                const int upLeft = i >= pixelBytes ? previous[i - pixelBytes] : 0;
                // For the first pixel left and upLeft are 0, so Paeth returns the byte above.
                row[i] = static_cast<unsigned char>(row[i] + Paeth(left, previous[i], upLeft));
            }
            break;
        // Filter 0 leaves the row as stored. Types above 4 do not get here, as ReadFilteredRow
        // refuses them first.
        default:
            break;
    }
}

// The fifth byte of `type` stays 0, so the type can be turned into a std::string for the error
// texts. `at` is the file position of the chunk's length field, not of its data.
struct ChunkHead {
    std::uint32_t length = 0;
    char type[5] = {0, 0, 0, 0, 0};
    std::uint64_t at = 0;
    bool Is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

// Use it in order: Start, then NextRow once per row from the top, then Finish. All of them draw on
// the one forward position in in_, and the zlib stream, the running CRC and the current IDAT chunk
// carry over from call to call, so a step cannot be repeated or left out. The ByteReader is
// borrowed and must outlive the reader.
class PngReader final : public GrayImageReader {
  public:
    // A tRNS chunk may list fewer entries than the palette has; those it leaves out are opaque,
    // hence the fill.
    explicit PngReader(ByteReader& in) : in_(in) { paletteAlpha_.fill(0xFF); }
    ~PngReader() override {
        // z_ has state to free only once inflateInit has succeeded, which is when Start sets the
        // flag.
        if (inflating_) inflateEnd(&z_);
    }
    // A copy would hold the same zlib state and free it a second time.
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    bool Start(GrayImageInfo& info) override;
    bool NextRow(std::uint16_t* samples) override;
    bool Finish() override;

  private:
    // Chunks.
    bool ReadChunkHead(ChunkHead& head);
    bool SkipChunkData(std::uint64_t count);
    bool ReadChunkData(unsigned char* into, std::size_t count);
    bool EndChunk(const ChunkHead& head);
    bool TakeChunk(const ChunkHead& head, bool beforeImageData);
    bool EndedOrFailed(const std::string& where);
    bool Damaged(const std::string& text) { return Fail("is a damaged PNG: " + text); }

    // The image data.
    bool Inflate(unsigned char* out, std::size_t count);
    bool RefillInput();
    bool InflateError(int result);
    bool ReadFilteredRow(unsigned char*& row, unsigned char*& previous, std::size_t rowBytes,
                         std::int64_t rowNumber);
    bool ToGray(const unsigned char* row, std::int64_t count, std::int64_t y, std::int64_t x0,
                std::int64_t stepX, std::uint16_t* out);
    bool NotGray(std::int64_t x, std::int64_t y, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                 int entry);
    bool ReadInterlaced();

    std::string Describe() const;
    // The bytes of a row without its filter byte, the last one padded: 10 pixels at 1 bit take (10
    // + 7) / 8 = 2 bytes.
    std::size_t RowBytes(std::int64_t pixels) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(pixels) * bitsPerPixel_ + 7) /
                                        8);
    }

    ByteReader& in_;
    // The CRC of the current chunk so far. ReadChunkHead starts it, whatever reads the data
    // extends it, and EndChunk compares it.
    std::uint32_t crc_ = 0;
    // IHDR.
    std::int64_t width_ = 0;
    // Width and height are held in 64 bits so that offsets such as y * width_ are computed without
    // overflowing an int.
    std::int64_t height_ = 0;
    int bitDepth_ = 0;
    int colorType_ = 0;
    bool interlaced_ = false;
    int channels_ = 1;
    int bitsPerPixel_ = 8;
    int depth_ = 8;  // of the samples delivered
    // PLTE and tRNS.
    std::array<std::array<unsigned char, 3>, 256> palette_{};
    int paletteSize_ = 0;
    std::array<unsigned char, 256> paletteAlpha_{};
    bool hasTransparentColor_ = false;
    // As stored in the file, so it is compared with samples before they are scaled to 8 bits.
    std::uint32_t transparentColor_[3] = {0, 0, 0};
    bool seenPalette_ = false;
    bool seenTransparency_ = false;

    // The IDAT chunks being read.
    z_stream z_{};
    bool inflating_ = false;
    // The head of the IDAT chunk now being inflated, kept for its CRC check and for the position
    // in error texts.
    ChunkHead idat_;
    std::uint64_t idatLeft_ = 0;  // of the current IDAT chunk's data
    // Set when zlib reports the end of the stream, after which inflate is not called again.
    bool streamEnded_ = false;
    std::string rowText_;  // where the rows are, for texts

    std::unique_ptr<unsigned char[]> rows_;  // two filtered rows, each after its filter byte
    // row_ and previous_ point at the two halves of rows_ and trade places after each row, so no
    // row is copied.
    unsigned char* row_ = nullptr;
    unsigned char* previous_ = nullptr;
    std::int64_t nextRow_ = 0;
    // An interlaced image, held whole: a byte a pixel at 8 bits, two at 16.
    std::unique_ptr<unsigned char[]> image_;
};

// Indexed by color type. The empty names at 1 and 5 are not reached, because Start refuses those
// types before anything is described.
std::string PngReader::Describe() const {
    static const char* const kNames[7] = {"grayscale",           "", "RGB",          "palette",
                                          "grayscale and alpha", "", "RGB and alpha"};
    std::string text = interlaced_ ? "an interlaced " : (bitDepth_ == 8 ? "an " : "a ");
    return text + std::to_string(bitDepth_) + "-bit " + kNames[colorType_] + " PNG";
}

// A Take or TakeView that gives nothing may mean a read error or the end of the file. The error is
// asked for first, so that a failing disk is not reported as a truncated PNG.
bool PngReader::EndedOrFailed(const std::string& where) {
    if (in_.Failed()) return Fail("could not be read" + Because(in_.Error()));
    return Fail("is a truncated PNG: it ends " + where);
}

bool PngReader::ReadChunkHead(ChunkHead& head) {
    head.at = in_.Position();
    // The length and the type are taken together, eight bytes in all; the CRC follows the data and
    // is left to EndChunk.
    unsigned char bytes[8];
    if (!in_.Take(bytes, 8)) return EndedOrFailed("before its IEND chunk");
    head.length = BigEndian32(bytes);
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = bytes[4 + i];
        // The type is checked before the length because the length's error text quotes it; only
        // ASCII letters get that far.
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return Damaged("the chunk " + AtByte(head.at) + " has no valid type");
        head.type[i] = static_cast<char>(c);
    }
    if (head.length > kLongestChunk)
        return Damaged("its " + std::string(head.type) + " chunk " + AtByte(head.at) +
                       " declares " + std::to_string(head.length) +
                       " bytes, more than a chunk may hold");
    // A chunk's CRC covers its type and data but not its length, so it starts from the last four
    // of the eight bytes.
    crc_ = static_cast<std::uint32_t>(crc32(0, bytes + 4, 4));
    return true;
}

// Skipped bytes still go into crc_, so EndChunk works the same after skipping as after reading. A
// false return sets no error text; the caller does that, knowing where it was. A count of 0
// succeeds without touching the input.
bool PngReader::SkipChunkData(std::uint64_t count) {
    while (count > 0) {
        std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, kInputPiece));
        const unsigned char* at = in_.TakeView(piece);
        if (at == nullptr) return false;
        crc_ = static_cast<std::uint32_t>(crc32(crc_, at, static_cast<uInt>(piece)));
        count -= piece;
    }
    return true;
}

// The callers bound `count` by their own buffers, 768 bytes at most, so the cast to uInt loses
// nothing.
bool PngReader::ReadChunkData(unsigned char* into, std::size_t count) {
    if (!in_.Take(into, count)) return false;
    crc_ = static_cast<std::uint32_t>(crc32(crc_, into, static_cast<uInt>(count)));
    return true;
}

// Call it only when all the chunk's data have been read or skipped: the next four bytes are taken
// as the CRC, and crc_ must cover the whole chunk by then.
bool PngReader::EndChunk(const ChunkHead& head) {
    unsigned char bytes[4];
    if (!in_.Take(bytes, 4))
        return EndedOrFailed("inside its " + std::string(head.type) + " chunk " + AtByte(head.at));
    if (BigEndian32(bytes) != crc_)
        return Damaged("the CRC of its " + std::string(head.type) + " chunk " + AtByte(head.at) +
                       " is wrong");
    return true;
}

// Any chunk but IDAT and IEND, its CRC checked.
bool PngReader::TakeChunk(const ChunkHead& head, bool beforeImageData) {
    const std::string inside = "inside its " + std::string(head.type) + " chunk " + AtByte(head.at);
    if (head.Is("IHDR")) return Damaged("a second IHDR chunk " + AtByte(head.at));
    if (head.Is("PLTE")) {
        if (seenPalette_) return Damaged("a second PLTE chunk " + AtByte(head.at));
        // Only a palette image depends on the order. In the other color types a late PLTE is
        // checked and otherwise ignored.
        if (!beforeImageData && colorType_ == 3)
            return Damaged("its PLTE chunk " + AtByte(head.at) + " comes after the image data");
        // This also keeps the read below within its 768-byte buffer, 256 colors of 3 bytes each.
        if (head.length == 0 || head.length > 768 || head.length % 3 != 0)
            return Damaged("its PLTE chunk " + AtByte(head.at) + " holds " +
                           std::to_string(head.length) + " bytes, no palette of 1 to 256 colors");
        unsigned char bytes[768];
        if (!ReadChunkData(bytes, head.length)) return EndedOrFailed(inside);
        // The CRC is checked before a value is stored, so a damaged palette leaves no trace in the
        // reader.
        if (!EndChunk(head)) return false;
        seenPalette_ = true;
        // Only a palette image uses it; RGB images may suggest one.
        if (colorType_ == 3) {
            // 12 bytes make a palette of 4 colors. The size stays 0 for other color types, and
            // ToGray checks palette indexes against it.
            paletteSize_ = static_cast<int>(head.length / 3);
            for (int i = 0; i < paletteSize_; ++i)
                for (int c = 0; c < 3; ++c) palette_[i][c] = bytes[3 * i + c];
        }
        return true;
    }
    if (head.Is("tRNS")) {
        // Too long for any color type and for the buffer below, so it is passed over, though its
        // CRC must still be right.
        if (head.length > 256) {
            if (!SkipChunkData(head.length)) return EndedOrFailed(inside);
            return EndChunk(head);
        }
        unsigned char bytes[256];
        if (!ReadChunkData(bytes, head.length)) return EndedOrFailed(inside);
        if (!EndChunk(head)) return false;
        // A tRNS that does not fit the image (after the image data, or of the
        // wrong length) says nothing a heightmap needs: it is passed over, as
        // libpng passes over it.
        if (!beforeImageData || seenTransparency_) return true;
        // Set even when none of the branches below fits, so the first tRNS before the image data
        // is the only one that can count.
        seenTransparency_ = true;
        // paletteSize_ is 0 until PLTE has been read, so a tRNS with entries that comes before the
        // palette is passed over here.
        if (colorType_ == 3 && static_cast<int>(head.length) <= paletteSize_) {
            for (std::uint32_t i = 0; i < head.length; ++i) paletteAlpha_[i] = bytes[i];
        } else if (colorType_ == 0 && head.length == 2) {
            hasTransparentColor_ = true;
            transparentColor_[0] = transparentColor_[1] = transparentColor_[2] = BigEndian16(bytes);
        } else if (colorType_ == 2 && head.length == 6) {
            hasTransparentColor_ = true;
            for (int c = 0; c < 3; ++c) transparentColor_[c] = BigEndian16(bytes + 2 * c);
        }
        return true;
    }
    // Other chunks are read through before they are judged, so a damaged one is reported by its
    // CRC and not as an unknown critical chunk.
    if (!SkipChunkData(head.length)) return EndedOrFailed(inside);
    if (!EndChunk(head)) return false;
    // Bit 5 of the first letter clear: a chunk a reader must understand.
    if ((head.type[0] & 0x20) == 0)
        return Fail("uses the critical chunk " + std::string(head.type) + " " + AtByte(head.at) +
                    ", which img2raw does not know");
    return true;
}

// Reads up to the first IDAT chunk's data and sets up inflation. The image's size is weighed
// against the file's length and the address space before any row buffer is allocated, so a tiny
// file cannot cause a huge allocation by declaring a huge size. For an interlaced image it also
// decodes all pixels, so errors in them show up here and not in NextRow.
bool PngReader::Start(GrayImageInfo& info) {
    unsigned char signature[8];
    // A file shorter than eight bytes is no PNG either; only a real read error gets the other
    // text.
    if (!in_.Take(signature, 8) || std::memcmp(signature, kSignature, 8) != 0) {
        if (in_.Failed()) return Fail("could not be read" + Because(in_.Error()));
        return Fail("is no PNG image: it does not begin with the PNG signature");
    }
    ChunkHead head;
    if (!ReadChunkHead(head)) return false;
    if (!head.Is("IHDR"))
        return Damaged("its first chunk is " + std::string(head.type) + ", not IHDR");
    if (head.length != 13)
        return Damaged("its IHDR chunk holds " + std::to_string(head.length) + " bytes, not 13");
    unsigned char ihdr[13];
    if (!ReadChunkData(ihdr, 13)) return EndedOrFailed("inside its IHDR chunk");
    if (!EndChunk(head)) return false;
    // Going from std::uint32_t to a 64-bit field keeps sizes of 2^31 and more positive, so the
    // range check below sees them and its text prints them as declared.
    width_ = BigEndian32(ihdr);
    height_ = BigEndian32(ihdr + 4);
    bitDepth_ = ihdr[8];
    colorType_ = ihdr[9];
    if (width_ < 1 || height_ < 1 || width_ > kLongestChunk || height_ > kLongestChunk)
        return Damaged("its IHDR chunk declares " + std::to_string(width_) + " x " +
                       std::to_string(height_) + " pixels");
    const int d = bitDepth_;
    bool valid = false;
    // Sets channels_ along with the check, as the bits per pixel follow from it: RGB with alpha at
    // 16 bits makes 4 x 16 = 64, and 1-bit gray makes 1.
    switch (colorType_) {
        case 0:
            valid = d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
            channels_ = 1;
            break;
        case 3:
            valid = d == 1 || d == 2 || d == 4 || d == 8;
            channels_ = 1;
            break;
        case 2:
            valid = d == 8 || d == 16;
            channels_ = 3;
            break;
        case 4:
            valid = d == 8 || d == 16;
            channels_ = 2;
            break;
        case 6:
            valid = d == 8 || d == 16;
            channels_ = 4;
            break;
        default:
            break;
    }
    if (!valid)
        return Damaged("its IHDR chunk declares color type " + std::to_string(colorType_) + " at " +
                       std::to_string(d) + " bits, which PNG does not have");
    if (ihdr[10] != 0)
        return Damaged("its IHDR chunk declares compression method " + std::to_string(ihdr[10]) +
                       ", which PNG does not have");
    if (ihdr[11] != 0)
        return Damaged("its IHDR chunk declares filter method " + std::to_string(ihdr[11]) +
                       ", which PNG does not have");
    if (ihdr[12] > 1)
        return Damaged("its IHDR chunk declares interlace method " + std::to_string(ihdr[12]) +
                       ", which PNG does not have");
    interlaced_ = ihdr[12] == 1;
    bitsPerPixel_ = channels_ * bitDepth_;
    // Samples below 8 bits are delivered as 8-bit values; ToGray scales them or looks them up in
    // the palette.
    depth_ = bitDepth_ == 16 ? 16 : 8;

    // The chunks before the image data.
    for (;;) {
        // The loop leaves with `head` on the first IDAT chunk, its data unread and crc_ covering
        // only its type, which is the state RefillInput goes on from.
        if (!ReadChunkHead(head)) return false;
        if (head.Is("IDAT")) break;
        if (head.Is("IEND")) return Damaged("it has no image data (no IDAT chunk before IEND)");
        if (!TakeChunk(head, true)) return false;
    }
    if (colorType_ == 3 && paletteSize_ == 0)
        return Damaged("it is a palette image without a PLTE chunk before its image data");

    // What the rows take, inflated, against what the rest of the file holds.
    std::uint64_t filtered = 0;
    std::uint64_t widestRow = 0;
    for (int pass = 0; pass < (interlaced_ ? 7 : 1); ++pass) {
        const std::int64_t w =
            interlaced_ ? PassSize(width_, kPassX[pass], kPassStepX[pass]) : width_;
        const std::int64_t h =
            interlaced_ ? PassSize(height_, kPassY[pass], kPassStepY[pass]) : height_;
        // An empty pass has no rows in the stream at all, not even filter bytes, so it must add
        // nothing.
        if (w == 0 || h == 0) continue;
        const std::uint64_t rowBytes = (static_cast<std::uint64_t>(w) * bitsPerPixel_ + 7) / 8;
        widestRow = std::max(widestRow, rowBytes);
        // The extra byte in each row is its filter type. An 8-bit gray image of 100 x 100 comes to
        // 101 x 100 = 10100 bytes.
        filtered = Saturated(rowBytes + 1, static_cast<std::uint64_t>(h), filtered);
    }
    const std::uint64_t rest = in_.Remaining();
    const std::string size = std::to_string(width_) + " x " + std::to_string(height_);
    // Refuses only what cannot be true: the division rounds down and one more byte is granted.
    // Those 10100 bytes give 10100 / 1032 = 9, so the image is refused only when fewer than 8
    // bytes are left.
    if (filtered / kMostInflatedPerByte > rest + 1)
        return Fail("is a truncated or damaged PNG: its " + size + " pixels take " +
                    (filtered == std::numeric_limits<std::uint64_t>::max()
                         ? std::string("more than 2^64")
                         : std::to_string(filtered)) +
                    " bytes of image data, more than the " + ByteCount(rest) +
                    " from its first IDAT chunk on can hold");
    const std::uint64_t most = std::numeric_limits<std::size_t>::max() / 4;
    const std::uint64_t held =
        interlaced_ ? static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_) : 0;
    // Halving `most` leaves room for the factor of two in both allocations: two rows with their
    // filter bytes, and two bytes a pixel for a 16-bit interlaced image.
    if (widestRow + 1 > most / 2 || held > most / 2)
        return Fail("is a PNG of " + size + " pixels, more than this program can hold in memory");

    // z_ was zeroed as a member, so zlib finds null allocator pointers and uses its own allocation
    // functions.
    if (inflateInit(&z_) != Z_OK) return Fail("out of memory");
    inflating_ = true;
    // Left uninitialized: row_ is written by Inflate, and previous_ is cleared before the first
    // row of an image or pass.
    rows_.reset(new (std::nothrow) unsigned char[2 * (widestRow + 1)]);
    if (!rows_) return Fail("out of memory");
    row_ = rows_.get();
    previous_ = row_ + widestRow + 1;
    idat_ = head;
    idatLeft_ = head.length;

    info.width = static_cast<std::int32_t>(width_);
    info.height = static_cast<std::int32_t>(height_);
    info.depth = depth_;
    info.what = Describe();
    // An interlaced image comes in seven passes over the whole of it.
    if (interlaced_) return ReadInterlaced();
    return true;
}

// Gives zlib its next piece of compressed data, called only when it has used up the last. The
// stream runs on across IDAT chunks, so at the end of one its CRC is checked and the next is
// opened; the loop also steps over IDAT chunks of length 0.
bool PngReader::RefillInput() {
    while (idatLeft_ == 0) {
        if (!EndChunk(idat_)) return false;
        ChunkHead head;
        if (!ReadChunkHead(head)) return false;
        // IDAT chunks must follow one another directly, so any other chunk here means that the
        // data ended too early.
        if (!head.Is("IDAT"))
            return Fail("is a truncated PNG: its image data end " + rowText_ + " (its " +
                        std::string(head.type) + " chunk " + AtByte(head.at) + " follows them)");
        idat_ = head;
        idatLeft_ = head.length;
    }
    std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(idatLeft_, kInputPiece));
    const unsigned char* at = in_.TakeView(piece);
    if (at == nullptr) return EndedOrFailed("inside its IDAT chunk " + AtByte(idat_.at));
    crc_ = static_cast<std::uint32_t>(crc32(crc_, at, static_cast<uInt>(piece)));
    idatLeft_ -= piece;
    // zlib reads straight from the view without a copy. in_ is not read again until avail_in is 0
    // or the stream is over. The cast is needed where zlib declares next_in without const; inflate
    // does not write through it.
    z_.next_in = const_cast<Bytef*>(at);
    z_.avail_in = static_cast<uInt>(piece);
    return true;
}

// A damaged stream: when the chunk that holds the damage has a wrong CRC, that
// is the better reason.
bool PngReader::InflateError(int result) {
    if (result == Z_MEM_ERROR) return Fail("out of memory");
    if (result == Z_NEED_DICT)
        return Damaged("its image data ask for a preset dictionary, which PNG does not allow");
    const std::string reason = z_.msg != nullptr ? z_.msg : "invalid data";
    // crc_ already covers what was handed to zlib, so adding the rest of the chunk completes it.
    // If the chunk is cut short or its CRC is right, zlib's own reason is given instead. This
    // moves the input on, so decoding cannot resume afterwards.
    if (SkipChunkData(idatLeft_)) {
        idatLeft_ = 0;
        unsigned char bytes[4];
        if (in_.Take(bytes, 4) && BigEndian32(bytes) != crc_)
            return Damaged("the CRC of its IDAT chunk " + AtByte(idat_.at) + " is wrong");
    }
    return Damaged("its image data fail zlib's check (" + reason + ") " + rowText_);
}

// Produces the next bytes of the stream, wherever the chunks divide it: a row may span several
// IDAT chunks, and one chunk may hold many rows. Input left in z_ waits there for the next call.
bool PngReader::Inflate(unsigned char* out, std::size_t count) {
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(count);
    while (z_.avail_out > 0) {
        // Tested only while output is still wanted, so a stream that ends exactly with the last
        // row is no error.
        if (streamEnded_) return Fail("is a truncated PNG: its image data end " + rowText_);
        if (z_.avail_in == 0 && !RefillInput()) return false;
        const int result = inflate(&z_, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            streamEnded_ = true;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            return InflateError(result);
        }
    }
    return true;
}

// Leaves the restored row in `row` after its filter byte, ready for ToGray and to serve as
// `previous` for the row below it. rowNumber is used only in the error text and counts within a
// pass when the image is interlaced.
bool PngReader::ReadFilteredRow(unsigned char*& row, unsigned char*& previous, std::size_t rowBytes,
                                std::int64_t rowNumber) {
    if (!Inflate(row, rowBytes + 1)) return false;
    const int filter = row[0];
    if (filter > 4)
        return Damaged("row " + std::to_string(rowNumber) + " has filter type " +
                       std::to_string(filter) + ", which PNG does not have");
    // Filters look back one whole pixel, but at least one byte: 6 bytes for 16-bit RGB, and 1 for
    // 1-bit gray, where 1 / 8 would be 0.
    const std::size_t pixelBytes = static_cast<std::size_t>(std::max(1, bitsPerPixel_ / 8));
    Unfilter(filter, row + 1, previous + 1, rowBytes, pixelBytes);
    return true;
}

// `entry` is the palette index, or -1 when the color comes from the pixel itself. The values are
// printed as stored, so they reach 65535 at 16 bits.
bool PngReader::NotGray(std::int64_t x, std::int64_t y, std::uint32_t r, std::uint32_t g,
                        std::uint32_t b, int entry) {
    const std::string at = "the pixel at " + std::to_string(x) + "," + std::to_string(y) + " is ";
    const std::string color =
        "red " + std::to_string(r) + ", green " + std::to_string(g) + ", blue " + std::to_string(b);
    if (entry >= 0)
        return Fail("is " + Describe() + " with colors, no grayscale heightmap: " + at +
                    "palette entry " + std::to_string(entry) + ", " + color);
    return Fail("is " + Describe() + " with colors, no grayscale heightmap: " + at + color);
}

// Turns `count` pixels of a restored row into gray samples packed from out[0], even for a pass
// with gaps; x0, stepX and y only serve to name the pixel's place in the whole image. The first
// pixel with color ends it. A transparent pixel is noted, and its sample is delivered all the
// same.
bool PngReader::ToGray(const unsigned char* row, std::int64_t count, std::int64_t y,
                       std::int64_t x0, std::int64_t stepX, std::uint16_t* out) {
    const bool wide = bitDepth_ == 16;
    for (std::int64_t i = 0; i < count; ++i) {
        // In the second pass x0 is 4 and stepX is 8, so i = 2 is column 20.
        const std::int64_t x = x0 + i * stepX;
        switch (colorType_) {
            case 0: {
                std::uint32_t v = 0;
                if (bitDepth_ < 8) {
                    const std::uint64_t bit = static_cast<std::uint64_t>(i) * bitDepth_;
                    // The leftmost pixel is in a byte's highest bits. At 2 bits, pixel 5 starts at
                    // bit 10: byte 1, shifted by 8 - 2 - 2 = 4.
                    const int shift = 8 - bitDepth_ - static_cast<int>(bit % 8);
                    const std::uint32_t mask = (1u << bitDepth_) - 1;
                    v = (row[bit / 8] >> shift) & mask;
                    // Compared before the scaling below, because tRNS gives the value in the
                    // image's own depth.
                    if (hasTransparentColor_ && v == transparentColor_[0]) NoteTransparent(x, y);
                    // Spreads the range over 0 to 255 exactly, as 255 divides by 1, 3 and 15: the
                    // 2-bit values 0 to 3 become 0, 85, 170 and 255.
                    v = v * (255 / mask);
                } else {
                    v = wide ? BigEndian16(row + 2 * i) : row[i];
                    if (hasTransparentColor_ && v == transparentColor_[0]) NoteTransparent(x, y);
                }
                out[i] = static_cast<std::uint16_t>(v);
                break;
            }
            case 4: {
                const std::uint32_t v = wide ? BigEndian16(row + 4 * i) : row[2 * i];
                const std::uint32_t a = wide ? BigEndian16(row + 4 * i + 2) : row[2 * i + 1];
                if (a != (wide ? 0xFFFFu : 0xFFu)) NoteTransparent(x, y);
                out[i] = static_cast<std::uint16_t>(v);
                break;
            }
            case 2:
            case 6: {
                // Offset of the pixel's first byte: in 16-bit RGB with alpha, pixel 3 starts at 3
                // x 4 x 2 = 24.
                const std::size_t at = static_cast<std::size_t>(i) * channels_ * (wide ? 2 : 1);
                std::uint32_t rgb[3];
                for (int c = 0; c < 3; ++c)
                    rgb[c] = wide ? BigEndian16(row + at + 2 * c) : row[at + c];
                // The three must be exactly equal; a difference of one is already color.
                if (rgb[0] != rgb[1] || rgb[1] != rgb[2])
                    return NotGray(x, y, rgb[0], rgb[1], rgb[2], -1);
                if (colorType_ == 6) {
                    const std::uint32_t a = wide ? BigEndian16(row + at + 6) : row[at + 3];
                    if (a != (wide ? 0xFFFFu : 0xFFu)) NoteTransparent(x, y);
                } else if (hasTransparentColor_ && rgb[0] == transparentColor_[0] &&
                           rgb[1] == transparentColor_[1] && rgb[2] == transparentColor_[2]) {
                    NoteTransparent(x, y);
                }
                out[i] = static_cast<std::uint16_t>(rgb[0]);
                break;
            }
            case 3: {
                int index = 0;
                if (bitDepth_ < 8) {
                    const std::uint64_t bit = static_cast<std::uint64_t>(i) * bitDepth_;
                    const int shift = 8 - bitDepth_ - static_cast<int>(bit % 8);
                    // Unpacked like packed gray but not scaled, since it is an index and not a
                    // brightness.
                    index = (row[bit / 8] >> shift) & ((1 << bitDepth_) - 1);
                } else {
                    index = row[i];
                }
                // Entries past the end of PLTE are zero in palette_ and would pass for black, so
                // the index is checked before the lookup.
                if (index >= paletteSize_)
                    return Damaged("the pixel at " + std::to_string(x) + "," + std::to_string(y) +
                                   " is entry " + std::to_string(index) + " of a palette of " +
                                   std::to_string(paletteSize_) + " colors");
                const auto& entry = palette_[index];
                if (entry[0] != entry[1] || entry[1] != entry[2])
                    return NotGray(x, y, entry[0], entry[1], entry[2], index);
                if (seenTransparency_ && paletteAlpha_[index] != 0xFF) NoteTransparent(x, y);
                // Palette colors have 8 bits whatever the index's depth, so they need no scaling.
                out[i] = entry[0];
                break;
            }
            default:
                break;
        }
    }
    return true;
}

// Delivers the next row from the top; nextRow_ counts the calls, so ask for at most height_ rows.
// A plain image is inflated one row at a time here, while an interlaced one is already decoded and
// only copied out.
bool PngReader::NextRow(std::uint16_t* samples) {
    const std::int64_t y = nextRow_++;
    if (interlaced_) {
        const unsigned char* line = image_.get() + y * width_ * (depth_ / 8);
        if (depth_ == 16) {
            // image_ holds 16-bit samples in the host's byte order, as ReadInterlaced stored them,
            // so no byte swap is needed.
            std::memcpy(samples, line, static_cast<std::size_t>(width_) * sizeof(std::uint16_t));
        } else {
            for (std::int64_t x = 0; x < width_; ++x) samples[x] = line[x];
        }
        return true;
    }
    // The row above the first counts as all zeros for the filters that look up.
    if (y == 0) std::memset(previous_, 0, RowBytes(width_) + 1);
    rowText_ = "in row " + std::to_string(y) + " of " + std::to_string(height_);
    if (!ReadFilteredRow(row_, previous_, RowBytes(width_), y)) return false;
    if (!ToGray(row_ + 1, width_, y, 0, 1, samples)) return false;
    // The restored row becomes the one above for the next call, and the older buffer is reused.
    // This must follow ToGray, which still reads from row_.
    std::swap(row_, previous_);
    return true;
}

// Decodes the seven passes one after the other, as the stream holds them, and scatters each pass's
// pixels to their places in image_. The image has to be held whole because even the first full row
// is not complete until a later pass.
bool PngReader::ReadInterlaced() {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width_) * height_;
    image_.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(pixels * (depth_ / 8))]);
    // One pass row of gray samples; the widest pass is the last, width_ wide.
    std::unique_ptr<std::uint16_t[]> gray(new (std::nothrow)
                                              std::uint16_t[static_cast<std::size_t>(width_)]);
    if (!image_ || !gray) return Fail("out of memory");
    for (int pass = 0; pass < 7; ++pass) {
        const std::int64_t w = PassSize(width_, kPassX[pass], kPassStepX[pass]);
        const std::int64_t h = PassSize(height_, kPassY[pass], kPassStepY[pass]);
        // An image 4 wide has no pixels in the second pass, which starts at column 4, and the
        // stream has no rows for it.
        if (w == 0 || h == 0) continue;
        const std::size_t rowBytes = RowBytes(w);
        // Each pass is filtered as an image of its own, so the last row of the pass before must
        // not serve as the row above.
        std::memset(previous_, 0, rowBytes + 1);
        for (std::int64_t r = 0; r < h; ++r) {
            // Row 1 of the third pass, which starts at row 4 and steps by 8, is row 12 of the
            // image.
            const std::int64_t y = kPassY[pass] + r * kPassStepY[pass];
            rowText_ = "in row " + std::to_string(r) + " of pass " + std::to_string(pass + 1);
            if (!ReadFilteredRow(row_, previous_, rowBytes, r)) return false;
            if (!ToGray(row_ + 1, w, y, kPassX[pass], kPassStepX[pass], gray.get())) return false;
            unsigned char* line = image_.get() + y * width_ * (depth_ / 8);
            for (std::int64_t i = 0; i < w; ++i) {
                const std::int64_t x = kPassX[pass] + i * kPassStepX[pass];
                if (depth_ == 16) {
                    // Copied as bytes because image_ is a byte buffer: column 3 goes to bytes 6
                    // and 7 of the line.
                    std::memcpy(line + 2 * x, &gray[i], sizeof(std::uint16_t));
                } else {
                    line[x] = static_cast<unsigned char>(gray[i]);
                }
            }
            std::swap(row_, previous_);
        }
    }
    return true;
}

// Call it after the last row. It succeeds only when the stream ends where the pixels do, its
// Adler-32 holds, and the chunks through IEND have passed their checks; bytes after IEND are not
// read.
bool PngReader::Finish() {
    rowText_ = "after the last row";
    // The zlib stream ends here, its Adler-32 checked: no more image data.
    while (!streamEnded_) {
        unsigned char extra = 0;
        // After the last pixel zlib may still have to read the end of the last block and the
        // Adler-32. It gets room for one byte, which a stream of the right length leaves unused.
        z_.next_out = &extra;
        z_.avail_out = 1;
        if (z_.avail_in == 0 && !RefillInput()) {
            return Fail(
                "is a truncated PNG: its compressed image data end before their "
                "Adler-32 check");
        }
        const int result = inflate(&z_, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            streamEnded_ = true;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            return InflateError(result);
        }
        // Tested after the end of the stream too, since one call can both write a surplus byte and
        // reach the end.
        if (z_.avail_out == 0)
            return Damaged("it holds more image data than its " + std::to_string(width_) + " x " +
                           std::to_string(height_) + " pixels take");
    }
    // What is left of the IDAT chunks (compressed bytes after the stream's
    // end are passed over, as libpng passes over them), then the chunks up to
    // IEND, each CRC checked.
    if (!SkipChunkData(idatLeft_))
        return EndedOrFailed("inside its IDAT chunk " + AtByte(idat_.at));
    // The last IDAT chunk's CRC is still unchecked here, because RefillInput checks one only when
    // it moves on to the next.
    if (!EndChunk(idat_)) return false;
    // Further IDAT chunks may directly follow the one in which the stream ended, but not after any
    // other chunk.
    bool afterImageData = false;
    for (;;) {
        ChunkHead head;
        if (!ReadChunkHead(head)) return false;
        const std::string inside =
            "inside its " + std::string(head.type) + " chunk " + AtByte(head.at);
        if (head.Is("IEND")) {
            // Any data in IEND are read and checked first, so a wrong CRC is reported ahead of the
            // wrong length.
            if (!SkipChunkData(head.length)) return EndedOrFailed(inside);
            if (!EndChunk(head)) return false;
            if (head.length != 0) return Damaged("its IEND chunk is not empty");
            return true;
        }
        if (head.Is("IDAT")) {
            if (afterImageData)
                return Damaged("its IDAT chunk " + AtByte(head.at) +
                               " comes after another chunk that follows the image data");
            if (!SkipChunkData(head.length)) return EndedOrFailed(inside);
            if (!EndChunk(head)) return false;
        } else {
            afterImageData = true;
            // With false, a palette chunk is now an error in a palette image and tRNS changes
            // nothing, while an unknown critical chunk is refused as before.
            if (!TakeChunk(head, false)) return false;
        }
    }
}

}  // namespace

// Gives a null pointer when memory runs out. Nothing is read until Start, and `bytes` must outlive
// the reader, which keeps a reference to it.
std::unique_ptr<GrayImageReader> MakePngReader(ByteReader& bytes) {
    return std::unique_ptr<GrayImageReader>(new (std::nothrow) PngReader(bytes));
}

}  // namespace heightconv
