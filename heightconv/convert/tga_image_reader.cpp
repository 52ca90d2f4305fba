// A TGA read as image editors save a grayscale map: types 2 and 3 (true color
// and grayscale, uncompressed) and 10 and 11 (the same run-length encoded),
// rows from the top or from the bottom, pixels from the left or the right.
// Rows are read in the order the output wants them, top first: an
// uncompressed file by its offsets, an RLE file from the top in order, or,
// stored from the bottom, through an index of where each row's packets start
// that a first pass over the file builds.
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

constexpr int kHeaderBytes = 18;
constexpr std::uint64_t kLongestRun = 128;  // pixels of one RLE packet

// The lower byte comes first whatever the machine's own byte order: bytes 0x00 0x02 give 512.
std::uint32_t Little16(const unsigned char* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8;
}

// Where an RLE row starts: the byte, and the packet it starts inside.
struct PacketState {
    std::uint64_t at = 0;
    // At 0 the byte at `at` is a packet head. Above 0 it is the next literal pixel or, in a run,
    // whatever follows the run's pixel, which has been read already.
    std::uint32_t left = 0;  // pixels of the current packet still to come
    bool run = false;
    // Keeps the repeated pixel of a run, so that a row starting inside the run can go on without
    // reading it again. Four bytes fit the widest depth, 32 bits.
    unsigned char pixel[4] = {0, 0, 0, 0};
};

class TgaReader final : public GrayImageReader {
  public:
    explicit TgaReader(ByteReader& in) : in_(in) {}

    bool Start(GrayImageInfo& info) override;
    bool NextRow(std::uint16_t* samples) override;

  private:
    bool DecodeRow(unsigned char* into, std::int64_t fileRow);
    bool ToGray(const unsigned char* raw, std::int64_t y, std::uint16_t* samples);
    bool EndedOrFailed(const std::string& where);

    ByteReader& in_;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    int type_ = 0;
    int pixelDepth_ = 8;
    int pixelBytes_ = 1;
    int alphaBits_ = 0;
    bool rle_ = false;
    bool topDown_ = false;
    bool rightToLeft_ = false;
    std::uint64_t dataStart_ = 0;
    std::int64_t nextRow_ = 0;
    PacketState packet_;                        // the RLE decoder's state
    std::unique_ptr<PacketState[]> rowStarts_;  // bottom-up RLE: where each file row starts
    std::unique_ptr<unsigned char[]> row_;
};

// A refused read can mean a read error or the end of the file. The error is asked for first, so
// that it is not reported as a truncated image.
bool TgaReader::EndedOrFailed(const std::string& where) {
    if (in_.Failed()) return Fail("could not be read" + Because(in_.Error()));
    return Fail("is a truncated TGA: it ends " + where);
}

bool TgaReader::Start(GrayImageInfo& info) {
    unsigned char header[kHeaderBytes];
    if (!in_.Take(header, kHeaderBytes)) {
        if (in_.Failed()) return Fail("could not be read" + Because(in_.Error()));
        return Fail("is no TGA image: it is shorter than the 18 bytes of a TGA header");
    }
    const int idLength = header[0];
    const int colorMapType = header[1];
    type_ = header[2];
    const std::uint32_t mapLength = Little16(header + 5);
    const int mapEntryBits = header[7];
    width_ = Little16(header + 12);
    height_ = Little16(header + 14);
    pixelDepth_ = header[16];
    const int descriptor = header[17];
    if (colorMapType > 1)
        return Fail("is no TGA image: its header declares color map type " +
                    std::to_string(colorMapType));
    switch (type_) {
        case 2:
        case 3:
        case 10:
        case 11:
            break;
        case 0:
            return Fail("is a TGA without image data");
        case 1:
        case 9:
        case 32:
        case 33:
            return Fail(
                "is a color-mapped TGA, which img2raw does not read: save the map as a "
                "grayscale or true-color TGA");
        default:
            return Fail("is no TGA image: its header declares image type " + std::to_string(type_));
    }
    // Past the switch only 2, 3, 10 and 11 remain, so this picks 10 and 11.
    rle_ = type_ >= 9;
    const bool gray = type_ == 3 || type_ == 11;
    const bool depthFits =
        gray ? (pixelDepth_ == 8 || pixelDepth_ == 16)
             : (pixelDepth_ == 15 || pixelDepth_ == 16 || pixelDepth_ == 24 || pixelDepth_ == 32);
    const std::string kind = std::string(rle_ ? "an RLE " : "an uncompressed ") +
                             std::to_string(pixelDepth_) + "-bit " +
                             (gray ? "grayscale" : "true-color") + " TGA";
    if (!depthFits)
        return Fail("is a damaged TGA: a " + std::string(gray ? "grayscale" : "true-color") +
                    " TGA of " + std::to_string(pixelDepth_) + " bits a pixel");
    if (width_ == 0 || height_ == 0)
        return Fail("is a TGA of " + std::to_string(width_) + " x " + std::to_string(height_) +
                    " pixels: it holds no image");
    if (descriptor & 0xC0) return Fail("is an interleaved TGA, which img2raw does not read");
    // Rounds up to whole bytes: 15 bits take (15 + 7) / 8 = 2.
    pixelBytes_ = (pixelDepth_ + 7) / 8;
    alphaBits_ = descriptor & 0x0F;
    topDown_ = (descriptor & 0x20) != 0;
    rightToLeft_ = (descriptor & 0x10) != 0;

    // The image identification field, and a color map that an image without
    // one may still carry.
    std::uint64_t skip = static_cast<std::uint64_t>(idLength);
    if (colorMapType == 1) {
        if (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)
            return Fail("is a damaged TGA: its color map has entries of " +
                        std::to_string(mapEntryBits) + " bits");
        // A map of 256 entries at 24 bits adds 256 * 3 = 768 bytes to the identification field's.
        skip += std::uint64_t{mapLength} * ((mapEntryBits + 7) / 8);
    }
    if (!in_.Skip(skip)) return EndedOrFailed("before its pixels");
    dataStart_ = in_.Position();

    // Both sides come from 16-bit fields, so even 65535 x 65535 pixels of 4 bytes stay far inside
    // 64 bits.
    const std::uint64_t pixels = static_cast<std::uint64_t>(width_) * height_;
    const std::string size = std::to_string(width_) + " x " + std::to_string(height_);
    const std::uint64_t rest = in_.Remaining();
    if (!rle_ && rest < pixels * pixelBytes_)
        return Fail("is a truncated TGA: it holds " + ByteCount(rest) +
                    " of pixels, fewer than the " + std::to_string(pixels * pixelBytes_) +
                    " of its " + size + " pixels");
    // A packet holds at most 128 pixels.
    const std::uint64_t fewestPackets = (pixels + kLongestRun - 1) / kLongestRun;
    // This is a lower bound, as a packet needs its head and at least one pixel: 1000 pixels take
    // at least 8 packets, which is 32 bytes at 24 bits. A file that passes can still end early,
    // which DecodeRow reports.
    if (rle_ && rest < fewestPackets * (1 + pixelBytes_))
        return Fail("is a truncated TGA: its " + ByteCount(rest) + " of packets cannot hold its " +
                    size + " pixels");
    row_.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(width_) * pixelBytes_]);
    if (!row_) return Fail("out of memory");
    if (rle_ && !topDown_) {
        // The file's first row is the image's last: find where each starts.
        rowStarts_.reset(new (std::nothrow) PacketState[static_cast<std::size_t>(height_)]);
        if (!rowStarts_) return Fail("out of memory");
        packet_.at = dataStart_;
        // Packets vary in length and may run on into the next row, so a row's start is found only
        // by decoding the rows before it. The state is saved before its row is decoded, and the
        // pixels put into row_ are not used. A truncated bottom-up RLE file therefore fails here,
        // before any row is handed out.
        for (std::int64_t fileRow = 0; fileRow < height_; ++fileRow) {
            rowStarts_[static_cast<std::size_t>(fileRow)] = packet_;
            if (!DecodeRow(row_.get(), fileRow)) return false;
        }
    }
    packet_ = PacketState{};
    packet_.at = dataStart_;
    info.width = static_cast<std::int32_t>(width_);
    info.height = static_cast<std::int32_t>(height_);
    // Each accepted depth ends as 8-bit gray: ToGray takes the second byte of a 16-bit grayscale
    // pixel as alpha, not as a finer sample.
    info.depth = 8;
    info.what = kind;
    return true;
}

// Decodes width_ pixels from where packet_ stands and leaves packet_ at the start of the next
// stored row. fileRow only words the error; what is decoded depends on packet_, so the caller must
// set that first.
bool TgaReader::DecodeRow(unsigned char* into, std::int64_t fileRow) {
    in_.SeekTo(packet_.at);
    const std::string where =
        "in its row " + std::to_string(fileRow) + " from the " + (topDown_ ? "top" : "bottom");
    std::int64_t x = 0;
    while (x < width_) {
        if (packet_.left == 0) {
            const int head = in_.Next();
            if (head == -1) return EndedOrFailed(where);
            packet_.run = (head & 0x80) != 0;
            // The low seven bits hold the count less one: 0x83 is a run of 4 pixels, 0x03 is 4
            // literal ones.
            packet_.left = static_cast<std::uint32_t>(head & 0x7F) + 1;
            if (packet_.run && !in_.Take(packet_.pixel, static_cast<std::size_t>(pixelBytes_)))
                return EndedOrFailed(where);
        }
        // A packet may go past the row's end: at a width of 100, a packet of 128 gives this row
        // 100 pixels and leaves 28 in packet_.left for the next.
        const std::int64_t count = std::min<std::int64_t>(packet_.left, width_ - x);
        unsigned char* at = into + x * pixelBytes_;
        if (packet_.run) {
            for (std::int64_t i = 0; i < count; ++i)
                std::memcpy(at + i * pixelBytes_, packet_.pixel,
                            static_cast<std::size_t>(pixelBytes_));
        } else if (!in_.Take(at, static_cast<std::size_t>(count * pixelBytes_))) {
            return EndedOrFailed(where);
        }
        packet_.left -= static_cast<std::uint32_t>(count);
        x += count;
    }
    packet_.at = in_.Position();
    return true;
}

// The first pixel with unequal channels ends the row with false, when earlier samples may already
// be written. `raw` is in stored order, while `samples` and y follow the image from its top left.
bool TgaReader::ToGray(const unsigned char* raw, std::int64_t y, std::uint16_t* samples) {
    for (std::int64_t i = 0; i < width_; ++i) {
        // In a right-to-left row of 4 pixels, the stored pixel 0 lands at x = 3.
        const std::int64_t x = rightToLeft_ ? width_ - 1 - i : i;
        const unsigned char* p = raw + i * pixelBytes_;
        std::uint32_t r = 0;
        std::uint32_t g = 0;
        std::uint32_t b = 0;
        int alpha = 255;
        switch (pixelDepth_) {
            case 8:
                r = g = b = p[0];
                break;
            case 15:
            case 16:
                if (type_ == 3 || type_ == 11) {
                    r = g = b = p[0];
                    alpha = p[1];
                } else {
                    const std::uint32_t v = Little16(p);
                    // Five bits a channel, red highest: 0x4210 gives 16 for all three, widened
                    // below to 128 | 4 = 132. Unequal channels are reported unwidened, as values
                    // from 0 to 31.
                    r = (v >> 10) & 31;
                    g = (v >> 5) & 31;
                    b = v & 31;
                }
                break;
            case 24:
                b = p[0];
                g = p[1];
                r = p[2];
                break;
            default:
                b = p[0];
                g = p[1];
                r = p[2];
                alpha = p[3];
                break;
        }
        if (r != g || g != b)
            return Fail("is a true-color TGA with colors, no grayscale heightmap: the pixel at " +
                        std::to_string(x) + "," + std::to_string(y) + " is red " +
                        std::to_string(r) + ", green " + std::to_string(g) + ", blue " +
                        std::to_string(b));
        // Five bits a channel stretched to eight, as the format means them.
        if (pixelDepth_ <= 16 && type_ != 3 && type_ != 11) r = (r << 3) | (r >> 2);
        // The alpha byte counts only when the descriptor declares alpha bits; otherwise a fourth
        // byte of 0 passes unnoted. True-color pixels of 15 or 16 bits keep the preset 255.
        if (alphaBits_ > 0 && alpha != 255) NoteTransparent(x, y);
        samples[x] = static_cast<std::uint16_t>(r);
    }
    return true;
}

// Needs a successful Start, which sets the layout and allocates row_, and may be called at most
// height_ times: each call moves on one image row, and the file row is computed from that count
// without a range check.
bool TgaReader::NextRow(std::uint16_t* samples) {
    const std::int64_t y = nextRow_++;
    const std::int64_t fileRow = topDown_ ? y : height_ - 1 - y;
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * pixelBytes_;
    if (!rle_) {
        in_.SeekTo(dataStart_ + static_cast<std::uint64_t>(fileRow) * rowBytes);
        if (!in_.Take(row_.get(), rowBytes))
            return EndedOrFailed("in its row " + std::to_string(fileRow));
    } else {
        // A bottom-up file is decoded from its last row to its first, so each row needs its saved
        // state. A top-down one goes on from where the previous call left packet_.
        if (!topDown_) packet_ = rowStarts_[static_cast<std::size_t>(fileRow)];
        if (!DecodeRow(row_.get(), fileRow)) return false;
    }
    return ToGray(row_.get(), y, samples);
}

}  // namespace

// Null when there is no memory. The reader keeps a reference to `bytes`, which must outlive it.
std::unique_ptr<GrayImageReader> MakeTgaReader(ByteReader& bytes) {
    return std::unique_ptr<GrayImageReader>(new (std::nothrow) TgaReader(bytes));
}

}  // namespace heightconv
