// PNG's row filters over whole blocks of rows, and the choice of one for a
// block. A heightmap changes slowly, so its differences are mostly near zero
// and deflate well; which difference deflates best depends on the terrain
// (on rough ground Paeth, on smooth slopes Up), so a block's filter is the
// one whose sample actually deflates smallest.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <memory>

namespace heightconv {

enum class PngFilter : unsigned char { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Writes the filter byte and `count` filtered bytes of `row` to `out`.
// `previous` is the row above, all zero for the first row.
void FilterPngRow(PngFilter filter, const unsigned char* row, const unsigned char* previous,
                  std::size_t count, std::size_t pixelBytes, unsigned char* out);

// Filters blocks of rows, each with the one of Sub, Up, Average and Paeth
// that deflates smallest on a sample of the block's first rows. The usual
// choice per row, by the smallest sum of the filtered bytes read as signed
// numbers, picks Paeth on smooth slopes where Up deflates a fifth smaller.
// Measuring is a glance first (every candidate on the first 16 KiB) and a
// closer look (the two best on 64 KiB) only when those two are within 2
// per cent: on smooth ground the glance decides, on rough ground Up and
// Paeth stay that close. The choice depends only on the block's bytes,
// never on the thread that makes it.
class PngBlockFilter {
  public:
    PngBlockFilter() = default;
    ~PngBlockFilter();
    PngBlockFilter(const PngBlockFilter&) = delete;
    PngBlockFilter& operator=(const PngBlockFilter&) = delete;

    // For rows of `count` bytes. False when memory runs out.
    bool Start(std::size_t count, std::size_t pixelBytes);
    // `rows` holds the row above the block (zero for the image's first row)
    // and then `rowCount` rows; `out` takes rowCount * (count + 1) bytes.
    // False when the compressor that measures fails.
    bool Filter(const unsigned char* rows, std::size_t rowCount, unsigned char* out);

  private:
    // The deflated size of `filter` on rows [skip, skip + measured) of the
    // block, the rows before them given as the compressor's dictionary.
    bool MeasuredSize(const unsigned char* rows, std::size_t skip, std::size_t measured,
                      PngFilter filter, std::size_t& size);
    void FilterRows(const unsigned char* rows, std::size_t rowCount, PngFilter filter,
                    unsigned char* out);

    std::size_t count_ = 0;
    std::size_t pixelBytes_ = 0;
    std::unique_ptr<unsigned char[]> scratch_;
    std::size_t glanceRows_ = 0;
    std::size_t sampleRows_ = 0;
    std::size_t deflatedBytes_ = 0;
    z_stream stream_{};
    bool started_ = false;
};

}  // namespace heightconv
