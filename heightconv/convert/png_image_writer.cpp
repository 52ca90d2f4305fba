// A grayscale PNG over zlib: signature, IHDR, the deflated rows in IDAT
// chunks of a fixed size, IEND. The rows are filtered and deflated in
// pieces on every usable core (png_deflate_pieces.h), the same bytes for any
// number of them.
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <new>

#include "heightconv/convert/image_writers.h"
#include "heightconv/convert/png_deflate_pieces.h"
#include "heightconv/system/usable_cores.h"

namespace heightconv {
namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 18;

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

// Cuts the zlib stream into IDAT chunks of kChunkBytes, the last shorter.
class IdatChunks : public ImageSink {
  public:
    explicit IdatChunks(ImageSink& sink) : sink_(sink) {}
    bool Start() {
        chunk_.reset(new (std::nothrow) unsigned char[kChunkBytes]);
        return chunk_ != nullptr;
    }
    void Write(const char* bytes, std::size_t count) override {
        while (count > 0) {
            const std::size_t room = kChunkBytes - filled_;
            const std::size_t part = count < room ? count : room;
            std::copy(bytes, bytes + part, chunk_.get() + filled_);
            filled_ += part;
            bytes += part;
            count -= part;
            if (filled_ == kChunkBytes) Finish();
        }
    }
    void Finish() {
        if (filled_ > 0) WriteChunk(sink_, "IDAT", chunk_.get(), filled_);
        filled_ = 0;
    }

  private:
    ImageSink& sink_;
    std::unique_ptr<unsigned char[]> chunk_;
    std::size_t filled_ = 0;
};

}  // namespace

bool WritePngImage(const GrayRows& rows, ImageSink& sink) {
    return WritePngImage(rows, sink, system::UsableCores());
}

bool WritePngImage(const GrayRows& rows, ImageSink& sink, unsigned threads) {
    IdatChunks chunks(sink);
    if (!chunks.Start()) return false;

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

    if (!DeflatePngRows(rows, threads, chunks)) return false;
    chunks.Finish();
    WriteChunk(sink, "IEND", nullptr, 0);
    return true;
}

}  // namespace heightconv
