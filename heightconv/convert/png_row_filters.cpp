#include "heightconv/convert/png_row_filters.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace heightconv {
namespace {

// How much of a block the candidates are measured on: enough rows for the
// compressor to find the block's repeats, few enough that measuring five
// candidates costs a fraction of deflating the block itself.
constexpr std::size_t kSampleBytes = std::size_t{64} << 10;
// Fast: the candidates differ by far more than the levels do.
constexpr int kMeasureLevel = 1;
constexpr int kCandidates = 5;  // Sub, Up, Average, Paeth on every row; each row's own
constexpr PngFilter kUniform[] = {PngFilter::kSub, PngFilter::kUp, PngFilter::kAverage,
                                  PngFilter::kPaeth};

inline unsigned char Paeth(int left, int up, int upLeft) {
    const int toLeft = up > upLeft ? up - upLeft : upLeft - up;
    const int toUp = left > upLeft ? left - upLeft : upLeft - left;
    const int both = left + up - 2 * upLeft;
    const int toUpLeft = both < 0 ? -both : both;
    const int pick =
        (toLeft <= toUp && toLeft <= toUpLeft) ? left : (toUp <= toUpLeft ? up : upLeft);
    return static_cast<unsigned char>(pick);
}

// Sum of the bytes read as signed numbers, the usual measure of a row's
// filtered bytes.
std::uint64_t SignedSum(const unsigned char* bytes, std::size_t count) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned value = bytes[i];
        sum += value < 128 ? value : 256 - value;
    }
    return sum;
}

}  // namespace

void FilterPngRow(PngFilter filter, const unsigned char* row, const unsigned char* previous,
                  std::size_t count, std::size_t pixelBytes, unsigned char* out) {
    out[0] = static_cast<unsigned char>(filter);
    unsigned char* to = out + 1;
    const std::size_t first = pixelBytes < count ? pixelBytes : count;
    switch (filter) {
        case PngFilter::kNone:
            std::memcpy(to, row, count);
            return;
        case PngFilter::kSub:
            std::memcpy(to, row, first);
            for (std::size_t i = first; i < count; ++i)
                to[i] = static_cast<unsigned char>(row[i] - row[i - pixelBytes]);
            return;
        case PngFilter::kUp:
            for (std::size_t i = 0; i < count; ++i)
                to[i] = static_cast<unsigned char>(row[i] - previous[i]);
            return;
        case PngFilter::kAverage:
            for (std::size_t i = 0; i < first; ++i)
                to[i] = static_cast<unsigned char>(row[i] - (previous[i] >> 1));
            for (std::size_t i = first; i < count; ++i)
                to[i] =
                    static_cast<unsigned char>(row[i] - ((row[i - pixelBytes] + previous[i]) >> 1));
            return;
        case PngFilter::kPaeth:
            for (std::size_t i = 0; i < first; ++i)
                to[i] = static_cast<unsigned char>(row[i] - previous[i]);
            for (std::size_t i = first; i < count; ++i)
                to[i] = static_cast<unsigned char>(
                    row[i] - Paeth(row[i - pixelBytes], previous[i], previous[i - pixelBytes]));
            return;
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
    if (deflateInit2(&stream_, kMeasureLevel, Z_DEFLATED, -15, 9, Z_FILTERED) != Z_OK) return false;
    started_ = true;
    const std::size_t sampleBytes = sampleRows_ * (count + 1);
    deflatedBytes_ = deflateBound(&stream_, static_cast<uLong>(sampleBytes));
    // The sample, then its deflated bytes, then one row of each uniform
    // filter for a row's own choice.
    scratch_.reset(
        new (std::nothrow) unsigned char[sampleBytes + deflatedBytes_ + 4 * (count + 1)]);
    return scratch_ != nullptr;
}

void PngBlockFilter::FilterRows(const unsigned char* rows, std::size_t rowCount, int candidate,
                                unsigned char* out) {
    for (std::size_t y = 0; y < rowCount; ++y) {
        const unsigned char* previous = rows + y * count_;
        const unsigned char* row = previous + count_;
        unsigned char* to = out + y * (count_ + 1);
        if (candidate < 4) {
            FilterPngRow(kUniform[candidate], row, previous, count_, pixelBytes_, to);
            continue;
        }
        unsigned char* trial = scratch_.get() + sampleRows_ * (count_ + 1) + deflatedBytes_;
        const unsigned char* best = nullptr;
        std::uint64_t bestSum = 0;
        for (int i = 0; i < 4; ++i) {
            unsigned char* filtered = trial + std::size_t(i) * (count_ + 1);
            FilterPngRow(kUniform[i], row, previous, count_, pixelBytes_, filtered);
            const std::uint64_t sum = SignedSum(filtered + 1, count_);
            if (best == nullptr || sum < bestSum) {
                best = filtered;
                bestSum = sum;
            }
        }
        std::memcpy(to, best, count_ + 1);
    }
}

bool PngBlockFilter::SampleSize(const unsigned char* rows, std::size_t sampleRows, int candidate,
                                std::size_t& size) {
    unsigned char* sample = scratch_.get();
    FilterRows(rows, sampleRows, candidate, sample);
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
    int best = 0;
    std::size_t bestSize = 0;
    for (int candidate = 0; candidate < kCandidates; ++candidate) {
        std::size_t size = 0;
        if (!SampleSize(rows, sampleRows, candidate, size)) return false;
        if (candidate == 0 || size < bestSize) {
            best = candidate;
            bestSize = size;
        }
    }
    FilterRows(rows, rowCount, best, out);
    return true;
}

}  // namespace heightconv
