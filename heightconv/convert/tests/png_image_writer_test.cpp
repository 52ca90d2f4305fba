// The PNG writer: the same bytes for every thread count, however the rows
// fall into pieces (one, several, a row wider than a piece), and rows that
// decode to the samples; the blocks of a smooth slope filtered with Up, and
// every block's filter one that deflates about as small as the best.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "heightconv/convert/gray_rows.h"
#include "heightconv/convert/image_writers.h"
#include "heightconv/convert/level_scale.h"
#include "heightconv/convert/sample_layout.h"
#include "heightconv/convert/sample_rows.h"

namespace heightconv::testing {
namespace {

// kHills is a smooth slope, kRoughHills the same slope with a little noise added, and kNoise
// replaces the slope with random levels.
enum class Terrain { kHills, kRoughHills, kNoise };

// Samples of `depth` bits, two-byte ones high byte first as the PNG holds them.
std::vector<unsigned char> MakeSamples(Terrain terrain, std::int32_t width, std::int32_t height,
                                       int depth) {
    // Both values have all their low bits set, so top serves as the scale of the hills and as the
    // mask for the noise.
    const std::uint32_t top = depth == 16 ? 65535 : 255;
    std::vector<unsigned char> bytes;
    // A fixed seed and one step a sample, whatever the terrain, give the same noise on every run.
    std::uint32_t noise = 12345;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double u = double(x) / width, v = double(y) / height;
            // The two waves add at most 0.3 and 0.1 to 0.5, so h stays within about 0.1 to 0.9 and
            // the level can't go negative or above top.
            double h = 0.5 + 0.3 * std::sin(6.1 * u + 1.3) * std::cos(4.7 * v) +
                       0.1 * std::sin(23.0 * u + 17.0 * v);
            // The top byte of the noise, centred on zero, moves h by up to 127.5 / 16, about 8
            // levels of 65535. At 8 bits that is only about 0.03 of a level, so it matters just
            // where rounding is close.
            if (terrain == Terrain::kRoughHills) h += ((noise >> 24) - 127.5) / 65535.0 / 16.0;
            std::uint32_t level = static_cast<std::uint32_t>(std::lround(h * top));
            // The lowest bits of this kind of generator repeat after a few steps, so the low 8 are
            // dropped.
            if (terrain == Terrain::kNoise) level = (noise >> 8) & top;
            if (depth == 16) bytes.push_back(static_cast<unsigned char>(level >> 8));
            bytes.push_back(static_cast<unsigned char>(level));
        }
    }
    return bytes;
}

// Runs the writer from memory to memory, with the crop covering the whole image and the same depth
// in and out, so that the decoded samples can be compared directly with the input. The checks are
// EXPECT because ASSERT can't be used in a function that returns a value.
std::string WritePng(const std::vector<unsigned char>& samples, std::int32_t width,
                     std::int32_t height, int depth, unsigned threads) {
    SampleLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bytesPerSample = depth / 8;
    // Has to agree with the byte order in which MakeSamples stores 16-bit levels.
    layout.bigEndian = true;
    MemorySampleRows source(samples.data(), layout);
    LevelScale scale;
    EXPECT_TRUE(scale.Prepare(depth, depth, false, 0, 0));
    const GrayRows rows(source, layout, Crop{0, 0, width, height}, scale, depth);
    MemorySink sink;
    EXPECT_TRUE(WritePngImage(rows, sink, threads));
    return sink.Bytes();
}

// The caller must make sure that four bytes exist at this offset. The cast keeps a byte of 0x80 or
// more from being sign-extended over the bytes already gathered.
std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// PNG's predictor from the left (a), above (b) and upper left (c) bytes: the one nearest to a + b
// - c. For 10, 20 and 12, p is 18, the distances are 8, 2 and 6, and b wins. Ties go to a, then b;
// another order would restore wrong bytes.
int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

struct Decoded {
    std::vector<unsigned char> samples;
    std::vector<int> filters;  // one a row
};

// Checks every chunk's CRC and inflates the IDATs as one zlib stream (its
// Adler-32 checked), then undoes each row's filter.
Decoded DecodePng(const std::string& png, std::int32_t width, std::int32_t height, int depth) {
    Decoded decoded;
    std::string stream;
    // Chunks follow the 8-byte signature. Each has a 4-byte length, a 4-byte type, its data and a
    // 4-byte CRC, so 12 bytes is the smallest.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t size = BigEndian32(png, at);
        const std::string type = png.substr(at + 4, 4);
        // The CRC covers the type and the data but not the length, hence the start at + 4 and the
        // 4 extra bytes.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), size + 4);
        EXPECT_EQ(crc, BigEndian32(png, at + 8 + size)) << type;
        if (type == "IDAT") stream += png.substr(at + 8, size);
        at += 12 + size;
    }
    // Filters work on bytes, and the left neighbour is the same byte of the previous pixel: two
    // back at 16 bits, so high bytes are predicted from high bytes.
    const std::size_t pixel = static_cast<std::size_t>(depth / 8);
    const std::size_t count = static_cast<std::size_t>(width) * pixel;
    std::vector<unsigned char> filtered(static_cast<std::size_t>(height) * (count + 1));
    // Goes in as the room available and comes back as the bytes written. Too much data fails the
    // inflate, and too little fails the size check after it.
    uLongf filteredSize = static_cast<uLongf>(filtered.size());
    EXPECT_EQ(uncompress(filtered.data(), &filteredSize,
                         reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
              Z_OK);
    EXPECT_EQ(filteredSize, filtered.size());
    // The row above the first one counts as zeros.
    std::vector<unsigned char> above(count, 0), row(count);
    for (std::int32_t y = 0; y < height; ++y) {
        const unsigned char* in = filtered.data() + static_cast<std::size_t>(y) * (count + 1);
        decoded.filters.push_back(in[0]);
        for (std::size_t i = 0; i < count; ++i) {
            // The neighbours are bytes already restored, so the bytes of a row have to be decoded
            // from left to right.
            const int a = i >= pixel ? row[i - pixel] : 0, b = above[i];
            const int c = i >= pixel ? above[i - pixel] : 0;
            const int predicted = in[0] == 1   ? a
                                  : in[0] == 2 ? b
                                  : in[0] == 3 ? (a + b) / 2
                                  : in[0] == 4 ? Paeth(a, b, c)
                                               : 0;
            // The sum wraps modulo 256: a stored 250 with a prediction of 10 gives 260, which is
            // kept as 4.
            row[i] = static_cast<unsigned char>(in[1 + i] + predicted);
        }
        decoded.samples.insert(decoded.samples.end(), row.begin(), row.end());
        above = row;
    }
    return decoded;
}

struct Image {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    int depth;
    Terrain terrain;
};

// How an image falls into pieces depends on the writer's piece size, so a change there can make
// these names untrue and leave a case uncovered. The three-piece images hold 2,800,000 and
// 2,252,800 bytes; a row of the last image alone takes 1,200,000.
const Image kImages[] = {
    {"one pixel", 1, 1, 8, Terrain::kNoise},
    {"narrow, one piece", 3, 5, 16, Terrain::kNoise},
    {"three pieces of rough hills", 700, 2000, 16, Terrain::kRoughHills},
    {"three pieces of smooth hills", 1024, 1100, 16, Terrain::kHills},
    {"two pieces of 8-bit noise", 3000, 400, 8, Terrain::kNoise},
    {"rows wider than a piece", 600000, 3, 16, Terrain::kHills},
};

TEST(PngImageWriterTest, EveryThreadCountWritesTheSameBytesThatDecodeToTheSamples) {
    for (const Image& image : kImages) {
        SCOPED_TRACE(image.name);
        const std::vector<unsigned char> samples =
            MakeSamples(image.terrain, image.width, image.height, image.depth);
        // The single-threaded file is the reference. Only it is decoded, since the others must
        // equal it byte for byte.
        const std::string alone = WritePng(samples, image.width, image.height, image.depth, 1);
        for (unsigned threads : {2u, 3u, 8u}) {
            EXPECT_EQ(WritePng(samples, image.width, image.height, image.depth, threads), alone)
                << threads << " threads";
        }
        EXPECT_EQ(DecodePng(alone, image.width, image.height, image.depth).samples, samples);
    }
}

// The image's rows, each with `filter`, as the PNG holds them.
std::vector<unsigned char> FilterRows(const std::vector<unsigned char>& samples, std::int32_t width,
                                      std::int32_t height, int depth, int filter) {
    // Does the reverse of DecodePng's last step. The filter must be 1 to 4, because the last
    // branch below takes any other value as Paeth.
    const std::size_t pixel = static_cast<std::size_t>(depth / 8);
    const std::size_t count = static_cast<std::size_t>(width) * pixel;
    std::vector<unsigned char> filtered;
    const std::vector<unsigned char> zero(count, 0);
    for (std::int32_t y = 0; y < height; ++y) {
        const unsigned char* row = samples.data() + static_cast<std::size_t>(y) * count;
        // The first row has no row before it in samples, so a row of zeros stands in.
        const unsigned char* above = y == 0 ? zero.data() : row - count;
        filtered.push_back(static_cast<unsigned char>(filter));
        for (std::size_t i = 0; i < count; ++i) {
            const int a = i >= pixel ? row[i - pixel] : 0, b = above[i];
            const int c = i >= pixel ? above[i - pixel] : 0;
            const int predicted = filter == 1   ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                                : Paeth(a, b, c);
            // Wraps modulo 256, as the decoder undoes it: 4 - 10 is stored as 250.
            filtered.push_back(static_cast<unsigned char>(row[i] - predicted));
        }
    }
    return filtered;
}

// A common yardstick for comparing filters, not the size of the writer's own output. compressBound
// gives room for the worst case, so the call can't fail for lack of space.
std::size_t DeflatedSize(const std::vector<unsigned char>& bytes) {
    std::vector<unsigned char> packed(compressBound(static_cast<uLong>(bytes.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    EXPECT_EQ(compress2(packed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 4),
              Z_OK);
    return size;
}

TEST(PngImageWriterTest, EachBlockTakesAFilterThatDeflatesAboutAsSmallAsTheBest) {
    // One block each (a piece's rows): on smooth hills one filter is far
    // ahead after a glance, on rough ones Up and Paeth are close and a
    // longer sample decides; 8 bits as well as 16.
    const Image images[] = {
        {"smooth hills", 512, 1000, 16, Terrain::kHills},
        {"rough hills", 512, 1000, 16, Terrain::kRoughHills},
        {"8-bit smooth hills", 1000, 1000, 8, Terrain::kHills},
        {"8-bit rough hills", 1000, 1000, 8, Terrain::kRoughHills},
    };
    for (const Image& image : images) {
        SCOPED_TRACE(image.name);
        const std::vector<unsigned char> samples =
            MakeSamples(image.terrain, image.width, image.height, image.depth);
        const Decoded decoded =
            DecodePng(WritePng(samples, image.width, image.height, image.depth, 1), image.width,
                      image.height, image.depth);
        // The filters below mean nothing if the rows don't decode, so the test stops here.
        ASSERT_EQ(decoded.samples, samples);
        const int chosen = decoded.filters.front();
        // With one block to an image, every row must carry the same filter.
        EXPECT_EQ(std::count(decoded.filters.begin(), decoded.filters.end(), chosen), image.height);
        // Zero stands for no size yet; a zlib stream is never empty.
        std::size_t best = 0;
        for (int filter = 1; filter <= 4; ++filter) {
            const std::size_t size =
                DeflatedSize(FilterRows(samples, image.width, image.height, image.depth, filter));
            if (best == 0 || size < best) best = size;
        }
        const std::size_t taken =
            DeflatedSize(FilterRows(samples, image.width, image.height, image.depth, chosen));
        // Allows 2 percent over the best in whole numbers: a best of 100000 passes up to 102000.
        EXPECT_LE(taken * 100, best * 102) << "filter " << chosen;
    }
}

TEST(PngImageWriterTest, SmoothSlopesAreFilteredWithUp) {
    // Where each row's own smallest sum of differences picks Paeth, Up
    // deflates a fifth smaller.
    const std::int32_t side = 1024;
    const std::vector<unsigned char> samples = MakeSamples(Terrain::kHills, side, side, 16);
    const Decoded decoded = DecodePng(WritePng(samples, side, side, 16, 4), side, side, 16);
    EXPECT_EQ(decoded.samples, samples);
    // A short last block may measure otherwise.
    const auto up = std::count(decoded.filters.begin(), decoded.filters.end(), 2);
    // 1024 * 99 / 100 is 1013 in whole numbers, so at most 11 rows may use another filter.
    EXPECT_GE(up, side * 99 / 100);
}

}  // namespace
}  // namespace heightconv::testing
