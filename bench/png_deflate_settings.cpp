// What zlib's settings give on a 16-bit heightmap's PNG rows, the measure of
// how fast the PNG writer can be on one core at a given size: the map is
// filtered whole with one filter, then deflated in the writer's pieces of
// 1 MiB (each with the previous piece's last 32 KiB as its dictionary,
// ending in a sync flush), and each setting's size and processor time on
// the calling thread are printed.
//   png_deflate_settings W H < map.raw   (16-bit little-endian samples)
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "heightconv/convert/png_row_filters.h"

namespace {

using heightconv::PngFilter;

struct Setting {
    PngFilter filter;
    int level;
    int strategy;
    int memoryLevel;
    const char* name;
};

// The writer's own (Up or Paeth at level 4, chosen per piece), and what is
// faster: levels 1 to 3 (no lazy matching), the strategies that do without
// most of the matching, and the filtered-data strategy.
const Setting kSettings[] = {
    {PngFilter::kUp, 4, Z_DEFAULT_STRATEGY, 9, "level 4"},
    {PngFilter::kUp, 4, Z_DEFAULT_STRATEGY, 8, "level 4, memLevel 8"},
    {PngFilter::kUp, 3, Z_DEFAULT_STRATEGY, 9, "level 3"},
    {PngFilter::kUp, 2, Z_DEFAULT_STRATEGY, 9, "level 2"},
    {PngFilter::kUp, 1, Z_DEFAULT_STRATEGY, 9, "level 1"},
    {PngFilter::kUp, 4, Z_HUFFMAN_ONLY, 9, "Huffman only"},
    {PngFilter::kPaeth, 4, Z_DEFAULT_STRATEGY, 9, "level 4"},
    {PngFilter::kPaeth, 4, Z_FILTERED, 9, "level 4, filtered"},
    {PngFilter::kPaeth, 2, Z_DEFAULT_STRATEGY, 9, "level 2"},
    {PngFilter::kPaeth, 4, Z_HUFFMAN_ONLY, 9, "Huffman only"},
    {PngFilter::kPaeth, 4, Z_RLE, 9, "run lengths only"},
};

const char* FilterName(PngFilter filter) {
    return filter == PngFilter::kUp ? "Up" : filter == PngFilter::kPaeth ? "Paeth" : "other";
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: png_deflate_settings WIDTH HEIGHT < map.raw\n");
        return 2;
    }
    const std::size_t width = std::strtoul(argv[1], nullptr, 10);
    const std::size_t height = std::strtoul(argv[2], nullptr, 10);
    if (width == 0 || height == 0) return 2;
    const std::size_t count = width * 2;
    std::vector<unsigned char> samples(count * height);
    if (std::fread(samples.data(), 1, samples.size(), stdin) != samples.size()) {
        std::fprintf(stderr, "png_deflate_settings: the map is shorter than %zu x %zu\n", width,
                     height);
        return 1;
    }
    for (std::size_t i = 0; i < samples.size(); i += 2) std::swap(samples[i], samples[i + 1]);

    const std::size_t stride = count + 1;
    std::size_t rowsPerPiece = (std::size_t{1} << 20) / stride;
    if (rowsPerPiece == 0) rowsPerPiece = 1;
    const std::size_t pieceBytes = rowsPerPiece * stride;
    std::vector<unsigned char> filtered(stride * height);
    std::vector<unsigned char> deflated(compressBound(static_cast<uLong>(pieceBytes)) + 64);
    const std::vector<unsigned char> zero(count, 0);
    PngFilter filteredWith = PngFilter::kNone;

    std::printf("  %-6s %-22s %12s %9s\n", "filter", "zlib", "size, bytes", "seconds");
    for (const Setting& setting : kSettings) {
        if (setting.filter != filteredWith) {
            for (std::size_t y = 0; y < height; ++y) {
                const unsigned char* row = samples.data() + y * count;
                heightconv::FilterPngRow(setting.filter, row, y == 0 ? zero.data() : row - count,
                                         count, 2, filtered.data() + y * stride);
            }
            filteredWith = setting.filter;
        }
        z_stream stream{};
        if (deflateInit2(&stream, setting.level, Z_DEFLATED, -15, setting.memoryLevel,
                         setting.strategy) != Z_OK)
            return 1;
        std::size_t total = 0;
        const double start = ThreadSeconds();
        for (std::size_t at = 0; at < filtered.size(); at += pieceBytes) {
            const std::size_t size =
                filtered.size() - at < pieceBytes ? filtered.size() - at : pieceBytes;
            deflateReset(&stream);
            const std::size_t window = at < 32768 ? at : 32768;
            if (window > 0)
                deflateSetDictionary(&stream, filtered.data() + at - window,
                                     static_cast<uInt>(window));
            stream.next_in = filtered.data() + at;
            stream.avail_in = static_cast<uInt>(size);
            stream.next_out = deflated.data();
            stream.avail_out = static_cast<uInt>(deflated.size());
            const bool last = at + size == filtered.size();
            deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
            total += deflated.size() - stream.avail_out;
        }
        const double seconds = ThreadSeconds() - start;
        deflateEnd(&stream);
        std::printf("  %-6s %-22s %12zu %9.2f\n", FilterName(setting.filter), setting.name, total,
                    seconds);
        std::fflush(stdout);
    }
    return 0;
}
