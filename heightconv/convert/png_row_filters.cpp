#include "heightconv/convert/png_row_filters.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace heightconv {
namespace {

// How much of a block the candidates are measured on: a glance at all four,
// then, when the best two are close, enough rows for the compressor to find
// the block's repeats, few enough that measuring costs a fraction of
// deflating the block itself.
constexpr std::size_t kGlanceBytes = std::size_t{16} << 10;
constexpr std::size_t kSampleBytes = std::size_t{64} << 10;
// The second best at a glance is looked at closer when it deflates at most
// this much larger (in fiftieths): on the bench's rough map Up and Paeth
// are within one per cent, on its smooth one Paeth is a tenth larger.
constexpr std::size_t kCloseFiftieths = 51;
// Fast: the candidates differ by far more than the levels do.
constexpr int kMeasureLevel = 1;
constexpr PngFilter kCandidates[] = {PngFilter::kSub, PngFilter::kUp, PngFilter::kAverage,
                                     PngFilter::kPaeth};
constexpr std::size_t kCandidateCount = sizeof kCandidates / sizeof kCandidates[0];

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
    glanceRows_ = kGlanceBytes / (count + 1);
    if (glanceRows_ == 0) glanceRows_ = 1;
    if (glanceRows_ > sampleRows_) glanceRows_ = sampleRows_;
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

bool PngBlockFilter::MeasuredSize(const unsigned char* rows, std::size_t skip, std::size_t measured,
                                  PngFilter filter, std::size_t& size) {
    unsigned char* sample = scratch_.get();
    const std::size_t stride = count_ + 1;
    FilterRows(rows, skip + measured, filter, sample);
    if (deflateReset(&stream_) != Z_OK) return false;
    if (skip > 0) {
        // Only the last 32 KiB count; the compressor keeps no more.
        if (deflateSetDictionary(&stream_, sample, static_cast<uInt>(skip * stride)) != Z_OK)
            return false;
    }
    stream_.next_in = sample + skip * stride;
    stream_.avail_in = static_cast<uInt>(measured * stride);
    stream_.next_out = sample + sampleRows_ * stride;
    stream_.avail_out = static_cast<uInt>(deflatedBytes_);
    if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) return false;
    size = stream_.total_out;
    return true;
}

bool PngBlockFilter::Filter(const unsigned char* rows, std::size_t rowCount, unsigned char* out) {
    const std::size_t sampleRows = rowCount < sampleRows_ ? rowCount : sampleRows_;
    const std::size_t glanceRows = sampleRows < glanceRows_ ? sampleRows : glanceRows_;
    std::size_t sizes[kCandidateCount];
    for (std::size_t i = 0; i < kCandidateCount; ++i) {
        if (!MeasuredSize(rows, 0, glanceRows, kCandidates[i], sizes[i])) return false;
    }
    // The first of equals, so that the choice is the same every time.
    std::size_t best = 0;
    for (std::size_t i = 1; i < kCandidateCount; ++i) {
        if (sizes[i] < sizes[best]) best = i;
    }
    std::size_t second = best == 0 ? 1 : 0;
    for (std::size_t i = second + 1; i < kCandidateCount; ++i) {
        if (i != best && sizes[i] < sizes[second]) second = i;
    }
    if (glanceRows < sampleRows && sizes[second] * 50 <= sizes[best] * kCloseFiftieths) {
        // The rest of the sample decides, each measured after its own glance.
        std::size_t rest[2] = {0, 0};
        const std::size_t finalists[2] = {best < second ? best : second,
                                          best < second ? second : best};
        for (int f = 0; f < 2; ++f) {
            if (!MeasuredSize(rows, glanceRows, sampleRows - glanceRows, kCandidates[finalists[f]],
                              rest[f]))
                return false;
        }
        best = sizes[finalists[1]] + rest[1] < sizes[finalists[0]] + rest[0] ? finalists[1]
                                                                             : finalists[0];
    }
    FilterRows(rows, rowCount, kCandidates[best], out);
    return true;
}

}  // namespace heightconv
