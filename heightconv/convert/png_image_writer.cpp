// A grayscale PNG over zlib: signature, IHDR, the deflated rows in IDAT
// chunks, IEND. Each row goes out with the one of the Sub, Up and Paeth filters
// whose bytes are smallest as signed numbers: a heightmap changes slowly, so
// its differences are mostly near zero and deflate well.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "heightconv/convert/image_writers.h"

namespace heightconv {
namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 18;
// On a 16-bit 8192 x 8192 terrain, level 5 with the filtered-data strategy
// packs smaller than zlib's default level 6, in half its time; level 4 is
// faster again but a little larger, Huffman coding alone (a tenth of the
// time) about 1% larger. bench/raw2tga_16bit_bench.sh measures it.
constexpr int kCompressionLevel = 5;

enum Filter : unsigned char { kNone = 0, kSub = 1, kUp = 2, kPaeth = 4 };

void PutBigEndian32(unsigned char* at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

void WriteChunk(ImageSink& sink, const char* type, const unsigned char* data, std::size_t size) {
    unsigned char head[8];
    PutBigEndian32(head, static_cast<std::uint32_t>(size));
    for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<unsigned char>(type[i]);
    uLong crc = crc32(0, head + 4, 4);
    if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
    unsigned char tail[4];
    PutBigEndian32(tail, static_cast<std::uint32_t>(crc));
    sink.Write(head, 8);
    if (size > 0) sink.Write(data, size);
    sink.Write(tail, 4);
}

unsigned char PaethPredictor(int left, int up, int upLeft) {
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<unsigned char>(left);
    if (toUp <= toUpLeft) return static_cast<unsigned char>(up);
    return static_cast<unsigned char>(upLeft);
}

// Sum of the filtered bytes read as signed numbers, the usual measure of how
// well a filtered row will deflate.
std::uint64_t Cost(const unsigned char* filtered, std::size_t count) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int value = filtered[i];
        sum += static_cast<std::uint64_t>(value < 128 ? value : 256 - value);
    }
    return sum;
}

// Fills the three candidates (each a filter byte and the row) and returns the
// cheapest. `previous` is all zero for the first row.
const unsigned char* FilterRow(const unsigned char* row, const unsigned char* previous,
                               std::size_t count, std::size_t pixelBytes,
                               std::array<unsigned char*, 3> candidates) {
    unsigned char* sub = candidates[0];
    unsigned char* up = candidates[1];
    unsigned char* paeth = candidates[2];
    sub[0] = kSub;
    up[0] = kUp;
    paeth[0] = kPaeth;
    for (std::size_t i = 0; i < count; ++i) {
        const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
        const int above = previous[i];
        const int aboveLeft = i >= pixelBytes ? previous[i - pixelBytes] : 0;
        sub[1 + i] = static_cast<unsigned char>(row[i] - left);
        up[1 + i] = static_cast<unsigned char>(row[i] - above);
        paeth[1 + i] = static_cast<unsigned char>(row[i] - PaethPredictor(left, above, aboveLeft));
    }
    const unsigned char* best = sub;
    std::uint64_t bestCost = Cost(sub + 1, count);
    for (unsigned char* other : {up, paeth}) {
        const std::uint64_t cost = Cost(other + 1, count);
        if (cost < bestCost) {
            bestCost = cost;
            best = other;
        }
    }
    return best;
}

class Deflater {
  public:
    explicit Deflater(ImageSink& sink) : sink_(sink) {}
    ~Deflater() {
        if (started_) deflateEnd(&stream_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool Start() {
        out_.reset(new (std::nothrow) unsigned char[kChunkBytes]);
        if (!out_) return false;
        started_ = deflateInit2(&stream_, kCompressionLevel, Z_DEFLATED, 15, 9, Z_FILTERED) == Z_OK;
        stream_.next_out = out_.get();
        stream_.avail_out = kChunkBytes;
        return started_;
    }

    // False when zlib fails, which it does only for want of memory.
    bool Add(const unsigned char* bytes, std::size_t count, bool last) {
        stream_.next_in = const_cast<Bytef*>(bytes);
        stream_.avail_in = static_cast<uInt>(count);
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            const int result = deflate(&stream_, flush);
            if (result == Z_STREAM_ERROR) return false;
            if (stream_.avail_out == 0) EmitChunk();
            if (last ? result == Z_STREAM_END : stream_.avail_in == 0) break;
        }
        if (last) EmitChunk();
        return true;
    }

  private:
    void EmitChunk() {
        const std::size_t size = kChunkBytes - stream_.avail_out;
        if (size > 0) WriteChunk(sink_, "IDAT", out_.get(), size);
        stream_.next_out = out_.get();
        stream_.avail_out = kChunkBytes;
    }

    ImageSink& sink_;
    z_stream stream_{};
    bool started_ = false;
    std::unique_ptr<unsigned char[]> out_;
};

}  // namespace

bool WritePngImage(const GrayRows& rows, ImageSink& sink) {
    const std::size_t count = rows.RowBytes();
    const std::size_t pixelBytes = static_cast<std::size_t>(rows.Depth() / 8);
    // Two rows (this one and the one above) and three filtered candidates.
    const std::unique_ptr<unsigned char[]> memory(
        new (std::nothrow) unsigned char[2 * count + 3 * (count + 1)]);
    if (!memory) return false;
    unsigned char* row = memory.get();
    unsigned char* previous = row + count;
    const std::array<unsigned char*, 3> candidates = {previous + count, previous + 2 * count + 1,
                                                      previous + 3 * count + 2};
    Deflater deflater(sink);
    if (!deflater.Start()) return false;

    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    sink.Write(kSignature, 8);
    unsigned char header[13];
    PutBigEndian32(header, static_cast<std::uint32_t>(rows.Width()));
    PutBigEndian32(header + 4, static_cast<std::uint32_t>(rows.Height()));
    header[8] = static_cast<unsigned char>(rows.Depth());
    header[9] = 0;   // grayscale
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering, one filter byte a row
    header[12] = 0;  // not interlaced
    WriteChunk(sink, "IHDR", header, sizeof header);

    std::fill(previous, previous + count, static_cast<unsigned char>(0));
    for (std::int32_t y = 0; y < rows.Height(); ++y) {
        rows.Row(y, row);
        const unsigned char* filtered = FilterRow(row, previous, count, pixelBytes, candidates);
        if (!deflater.Add(filtered, count + 1, y + 1 == rows.Height())) return false;
        std::swap(row, previous);
    }
    WriteChunk(sink, "IEND", nullptr, 0);
    return true;
}

}  // namespace heightconv
