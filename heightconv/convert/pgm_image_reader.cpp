// A PGM read as netpbm defines it: "P5" (binary samples, one byte up to
// maxval 255, two bytes big-endian above) or "P2" (decimal numbers), the
// header's width, height and maxval among white space and comments.
#include <algorithm>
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

// Takes an int so that the -1 Peek gives at the end of the input matches no character.
bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Start must succeed before NextRow is called, because it sets the sizes, the scaling and the row
// buffer that NextRow relies on. Rows then come in file order, one per call, with no way back.
class PgmReader final : public GrayImageReader {
  public:
    explicit PgmReader(ByteReader& in) : in_(in) {}

    bool Start(GrayImageInfo& info) override;
    bool NextRow(std::uint16_t* samples) override;

  private:
    // White space, and comments from '#' to the end of the line.
    void SkipSpace();
    bool HeaderNumber(const char* what, std::int64_t& value);
    bool PlainSample(std::int64_t x, std::int64_t y, std::uint32_t& value);
    bool AboveMaxval(std::int64_t x, std::int64_t y, std::uint32_t value);
    bool EndedOrFailed(const std::string& where);
    // Scales 0..maxval_ to 0..top_, rounding to nearest: both sides are doubled so that half the
    // divisor stays a whole number. With maxval 100, sample 50 becomes (50 * 255 * 2 + 100) / 200
    // = 128. The product needs 64 bits once top_ is 65535.
    std::uint16_t Level(std::uint32_t value) const {
        if (maxval_ == top_) return static_cast<std::uint16_t>(value);
        return static_cast<std::uint16_t>((std::uint64_t{value} * top_ * 2 + maxval_) /
                                          (std::uint64_t{maxval_} * 2));
    }

    // Held by reference, so the byte reader must outlive this object.
    ByteReader& in_;
    bool plain_ = false;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    std::uint32_t maxval_ = 255;
    // The output's highest level, 255 or 65535, chosen from maxval_ in Start.
    std::uint32_t top_ = 255;
    int sampleBytes_ = 1;
    // Serves only to name the row in error messages; the read position itself lives in in_.
    std::int64_t nextRow_ = 0;
    // One row of undecoded bytes, reused for each row; stays null for a plain PGM.
    std::unique_ptr<unsigned char[]> row_;
};

// The end of the input and a read error look the same to the parsing code, so this asks the byte
// reader which it was. `where` completes the sentence "it ends ...".
bool PgmReader::EndedOrFailed(const std::string& where) {
    if (in_.Failed()) return Fail("could not be read" + Because(in_.Error()));
    return Fail("is a truncated PGM: it ends " + where);
}

// Peeks before consuming, so the first character that is neither space nor comment stays unread. A
// comment stops at either '\r' or '\n'; in a "\r\n" pair the '\n' is then skipped as white space.
void PgmReader::SkipSpace() {
    for (;;) {
        const int c = in_.Peek();
        if (IsSpace(c)) {
            in_.Next();
        } else if (c == '#') {
            int skipped = in_.Next();
            while (skipped != -1 && skipped != '\n' && skipped != '\r') skipped = in_.Next();
        } else {
            return;
        }
    }
}

// Leaves the character after the digits unread. Start depends on this after maxval: it consumes
// just one character there, since the first sample byte may itself look like white space.
bool PgmReader::HeaderNumber(const char* what, std::int64_t& value) {
    SkipSpace();
    // Taken after the skipping, so that messages point at the number and not at the space before
    // it.
    const std::uint64_t at = in_.Position();
    int c = in_.Peek();
    if (c == -1) return EndedOrFailed(std::string("before its ") + what);
    if (!IsDigit(c))
        return Fail("is a damaged PGM: its header holds no number where its " + std::string(what) +
                    " should be, " + AtByte(at));
    value = 0;
    while (IsDigit(c = in_.Peek())) {
        in_.Next();
        value = value * 10 + (c - '0');
        // Tested after each digit, so value never grows past about ten times the 32-bit limit and
        // cannot overflow its 64 bits.
        if (value > std::numeric_limits<std::int32_t>::max())
            return Fail("is a damaged PGM: its " + std::string(what) + " " + AtByte(at) +
                        " is too large");
    }
    // The end of the input is let through here; the step that needs the next byte reports what is
    // missing.
    if (c != -1 && !IsSpace(c) && c != '#')
        return Fail("is a damaged PGM: its " + std::string(what) + " " + AtByte(at) +
                    " is followed by something that is no white space");
    return true;
}

bool PgmReader::Start(GrayImageInfo& info) {
    unsigned char magic[2];
    if (!in_.Take(magic, 2) || magic[0] != 'P') {
        if (in_.Failed()) return Fail("could not be read" + Because(in_.Error()));
        return Fail("is no PGM image: it does not begin with P5 or P2");
    }
    switch (magic[1]) {
        case '5':
            break;
        case '2':
            plain_ = true;
            break;
        case '1':
        case '4':
            return Fail(
                "is a PBM image (black and white), no PGM: img2raw reads grayscale PGM "
                "(P5 and P2)");
        case '3':
        case '6':
            return Fail("is a PPM image (color), no PGM: img2raw reads grayscale PGM (P5 and P2)");
        case '7':
            return Fail("is a PAM image, no PGM: img2raw reads grayscale PGM (P5 and P2)");
        default:
            return Fail("is no PGM image: it does not begin with P5 or P2");
    }
    // Turns away names such as "P55". An input that ends right here goes on to HeaderNumber, which
    // calls it truncated.
    const int after = in_.Peek();
    if (after != -1 && !IsSpace(after) && after != '#')
        return Fail("is no PGM image: it does not begin with P5 or P2");
    std::int64_t maxval = 0;
    if (!HeaderNumber("width", width_) || !HeaderNumber("height", height_) ||
        !HeaderNumber("maxval", maxval))
        return false;
    if (width_ < 1 || height_ < 1)
        return Fail("is a damaged PGM: its header declares " + std::to_string(width_) + " x " +
                    std::to_string(height_) + " pixels");
    if (maxval < 1 || maxval > 65535)
        return Fail("is a damaged PGM: its maxval " + std::to_string(maxval) +
                    " is outside 1 to 65535");
    maxval_ = static_cast<std::uint32_t>(maxval);
    // The sample size and the output depth switch together: maxval 255 still means one byte and 8
    // bits, 256 already two bytes and 16 bits.
    top_ = maxval_ > 255 ? 65535 : 255;
    sampleBytes_ = maxval_ > 255 ? 2 : 1;
    const std::string size = std::to_string(width_) + " x " + std::to_string(height_);
    // Both factors are at most 2^31 - 1, so the product stays below 2^62 and can still be doubled
    // in the checks below.
    const std::uint64_t pixels = static_cast<std::uint64_t>(width_) * height_;
    if (!plain_) {
        // One white space character, then the samples.
        const int c = in_.Next();
        if (c == -1) return EndedOrFailed("before its samples");
        const std::uint64_t needed = pixels * sampleBytes_;
        // Finds a short file before any row is handed out. Bytes beyond the last row are accepted
        // and left unread.
        if (in_.Remaining() < needed)
            return Fail("is a truncated PGM: it holds " + ByteCount(in_.Remaining()) +
                        " of samples, fewer than the " + std::to_string(needed) + " of its " +
                        size + " pixels");
        // Matters where size_t has 32 bits: the cast in the allocation below could otherwise cut
        // the row size short.
        if (static_cast<std::uint64_t>(width_) * sampleBytes_ >
            std::numeric_limits<std::size_t>::max() / 4)
            return Fail("is a PGM of " + size +
                        " pixels, more than this program can hold in memory");
        row_.reset(
            new (std::nothrow) unsigned char[static_cast<std::size_t>(width_) * sampleBytes_]);
        if (!row_) return Fail("out of memory");
    } else if (in_.Remaining() + 1 < 2 * pixels) {
        // Each sample is a digit at least, and white space parts them.
        return Fail("is a truncated PGM: it holds " + ByteCount(in_.Remaining()) +
                    " after its header, fewer than " + std::to_string(pixels) + " numbers take");
    }
    // The casts lose nothing, as HeaderNumber refuses values above the 32-bit limit.
    info.width = static_cast<std::int32_t>(width_);
    info.height = static_cast<std::int32_t>(height_);
    info.depth = top_ == 255 ? 8 : 16;
    info.what = std::string(plain_ ? "a plain" : "a binary") + " PGM with maxval " +
                std::to_string(maxval_);
    return true;
}

bool PgmReader::AboveMaxval(std::int64_t x, std::int64_t y, std::uint32_t value) {
    return Fail("is a damaged PGM: the sample at " + std::to_string(x) + "," + std::to_string(y) +
                " is " + std::to_string(value) + ", above its maxval " + std::to_string(maxval_));
}

// Reads one decimal sample; x and y serve only the messages.
bool PgmReader::PlainSample(std::int64_t x, std::int64_t y, std::uint32_t& value) {
    const std::string place = "the sample at " + std::to_string(x) + "," + std::to_string(y);
    SkipSpace();
    int c = in_.Peek();
    if (c == -1) return EndedOrFailed("before " + place);
    if (!IsDigit(c)) return Fail("is a damaged PGM: " + place + " is no number");
    std::uint64_t number = 0;
    while (IsDigit(c = in_.Peek())) {
        in_.Next();
        // Capped at 2^20 = 1048576, which is above every allowed maxval, so an endless run of
        // digits cannot overflow and is still refused. A sample of 99999999 is therefore reported
        // as 1048576.
        number = std::min<std::uint64_t>(number * 10 + (c - '0'), 1u << 20);
    }
    if (c != -1 && !IsSpace(c) && c != '#')
        return Fail("is a damaged PGM: " + place + " is no number");
    if (number > maxval_) return AboveMaxval(x, y, static_cast<std::uint32_t>(number));
    value = static_cast<std::uint32_t>(number);
    return true;
}

bool PgmReader::NextRow(std::uint16_t* samples) {
    const std::int64_t y = nextRow_++;
    // Line breaks in a plain PGM carry no meaning: a row is simply the next width_ numbers,
    // however the lines are split.
    if (plain_) {
        for (std::int64_t x = 0; x < width_; ++x) {
            std::uint32_t value = 0;
            if (!PlainSample(x, y, value)) return false;
            samples[x] = Level(value);
        }
        return true;
    }
    if (!in_.Take(row_.get(), static_cast<std::size_t>(width_) * sampleBytes_))
        return EndedOrFailed("in row " + std::to_string(y));
    const unsigned char* at = row_.get();
    for (std::int64_t x = 0; x < width_; ++x) {
        // The high byte comes first: bytes 1 and 2 make 1 * 256 + 2 = 258.
        const std::uint32_t value =
            sampleBytes_ == 1 ? at[x] : (std::uint32_t{at[2 * x]} << 8 | at[2 * x + 1]);
        // Checked before scaling, because Level would give a value beyond top_ for such a sample,
        // and the cast to 16 bits could wrap it.
        if (value > maxval_) return AboveMaxval(x, y, value);
        samples[x] = Level(value);
    }
    return true;
}

}  // namespace

// Null when memory runs out. The result keeps a reference to `bytes`.
std::unique_ptr<GrayImageReader> MakePgmReader(ByteReader& bytes) {
    return std::unique_ptr<GrayImageReader>(new (std::nothrow) PgmReader(bytes));
}

}  // namespace heightconv
