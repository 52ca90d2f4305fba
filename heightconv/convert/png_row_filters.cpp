#include "heightconv/convert/png_row_filters.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace heightconv {
namespace {

// How much of a block the candidates are measured on: enough rows for the
// compressor to find the block's repeats, few enough that measuring four
// candidates costs a fraction of deflating the block itself.
constexpr std::size_t kSampleBytes = std::size_t{64} << 10;
// Fast: the candidates differ by far more than the levels do.
constexpr int kMeasureLevel = 1;
constexpr PngFilter kCandidates[] = {PngFilter::kSub, PngFilter::kUp, PngFilter::kAverage,
                                     PngFilter::kPaeth};

// Without branches: on rough ground the nearest neighbour is a coin toss.
inline unsigned char Paeth(int left, int up, int upLeft) {
    const int toLeft = std::abs(up - upLeft);
    const int toUp = std::abs(left - upLeft);
    const int toUpLeft = std::abs(left + up - 2 * upLeft);
    const int upOrCorner = toUp <= toUpLeft ? up : upLeft;
    return static_cast<unsigned char>(((toLeft <= toUp) & (toLeft <= toUpLeft)) ? left
                                                                                : upOrCorner);
}

// One row with a pixel width known to the compiler, on pointers it may
// assume apart, so that it works on many bytes at once.
template <std::size_t kPixelBytes>
void FilterRow(PngFilter filter, const unsigned char* __restrict row,
               const unsigned char* __restrict previous, std::size_t count,
               unsigned char* __restrict to) {
    const std::size_t first = kPixelBytes < count ? kPixelBytes : count;
    switch (filter) {
        case PngFilter::kNone:
            std::memcpy(to, row, count);
            return;
        case PngFilter::kSub:
            std::memcpy(to, row, first);
            for (std::size_t i = first; i < count; ++i)
                to[i] = static_cast<unsigned char>(row[i] - row[i - kPixelBytes]);
            return;
        case PngFilter::kUp:
            for (std::size_t i = 0; i < count; ++i)
                to[i] = static_cast<unsigned char>(row[i] - previous[i]);
            return;
        case PngFilter::kAverage:
            for (std::size_t i = 0; i < first; ++i)
                to[i] = static_cast<unsigned char>(row[i] - (previous[i] >> 1));
            for (std::size_t i = first; i < count; ++i)
                to[i] = static_cast<unsigned char>(row[i] -
                                                   ((row[i - kPixelBytes] + previous[i]) >> 1));
            return;
        case PngFilter::kPaeth:
            for (std::size_t i = 0; i < first; ++i)
                to[i] = static_cast<unsigned char>(row[i] - previous[i]);
            for (std::size_t i = first; i < count; ++i)
                to[i] = static_cast<unsigned char>(
                    row[i] - Paeth(row[i - kPixelBytes], previous[i], previous[i - kPixelBytes]));
            return;
    }
}

}  // namespace

void FilterPngRow(PngFilter filter, const unsigned char* row, const unsigned char* previous,
                  std::size_t count, std::size_t pixelBytes, unsigned char* out) {
    out[0] = static_cast<unsigned char>(filter);
    if (pixelBytes == 1) {
        FilterRow<1>(filter, row, previous, count, out + 1);
    } else {
        FilterRow<2>(filter, row, previous, count, out + 1);
    }
}

PngBlockFilter::~PngBlockFilter() {
    if (started_) deflateEnd(&stream_);
}

bool PngBlockFilter::Start(std::size_t count, std::size_t pixelBytes) {
    count_ = count;
    pixelBytes_ = pixelBytes;
    sampleRows_ = kSampleBytes / (count + 1);
    if (sampleRows_ == 0) sampleRows_ = 1;
    if (deflateInit2(&stream_, kMeasureLevel, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    started_ = true;
    const std::size_t sampleBytes = sampleRows_ * (count + 1);
    deflatedBytes_ = deflateBound(&stream_, static_cast<uLong>(sampleBytes));
    // The filtered sample, then its deflated bytes.
    scratch_.reset(new (std::nothrow) unsigned char[sampleBytes + deflatedBytes_]);
    return scratch_ != nullptr;
}

void PngBlockFilter::FilterRows(const unsigned char* rows, std::size_t rowCount, PngFilter filter,
                                unsigned char* out) {
    for (std::size_t y = 0; y < rowCount; ++y) {
        const unsigned char* previous = rows + y * count_;
        FilterPngRow(filter, previous + count_, previous, count_, pixelBytes_,
                     out + y * (count_ + 1));
    }
}

bool PngBlockFilter::SampleSize(const unsigned char* rows, std::size_t sampleRows, PngFilter filter,
                                std::size_t& size) {
    unsigned char* sample = scratch_.get();
    FilterRows(rows, sampleRows, filter, sample);
    if (deflateReset(&stream_) != Z_OK) return false;
    stream_.next_in = sample;
    stream_.avail_in = static_cast<uInt>(sampleRows * (count_ + 1));
    stream_.next_out = sample + sampleRows_ * (count_ + 1);
    stream_.avail_out = static_cast<uInt>(deflatedBytes_);
    if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) return false;
    size = stream_.total_out;
    return true;
}

bool PngBlockFilter::Filter(const unsigned char* rows, std::size_t rowCount, unsigned char* out) {
    const std::size_t sampleRows = rowCount < sampleRows_ ? rowCount : sampleRows_;
    PngFilter best = kCandidates[0];
    std::size_t bestSize = 0;
    for (PngFilter candidate : kCandidates) {
        std::size_t size = 0;
        if (!SampleSize(rows, sampleRows, candidate, size)) return false;
        // The first of equals, so that the choice is the same every time.
        if (candidate == kCandidates[0] || size < bestSize) {
            best = candidate;
            bestSize = size;
        }
    }
    FilterRows(rows, rowCount, best, out);
    return true;
}

}  // namespace heightconv
