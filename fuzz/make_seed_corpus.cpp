// Writes the seed corpora of the fuzz targets: make_seed_corpus DIR writes
// DIR/<target>/<seed> for every target. The seeds are small on purpose; run
// it again after a change of an on-disk form and commit what it writes.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "datafile/archive_writer.h"
#include "datafile/data_file.h"
#include "datafile/envelope.h"
#include "datafile/image_memory.h"
#include "datafile/scramble.h"
#include "heightconv/convert/heightmap_conversion.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;  // seeds hold zero bytes

// Set by main before the first seed is written; it also holds the scratch tree and archive while
// ArchiveSeeds runs.
fs::path g_root;

// Binary mode keeps CR, LF and zero bytes as given. A rerun overwrites seeds of the same name but
// leaves others in place.
void Seed(const char* target, const char* name, const std::string& bytes) {
    fs::create_directories(g_root / target);
    std::ofstream(g_root / target / name, std::ios::binary | std::ios::trunc) << bytes;
}

// Low byte first; only the low 16 bits count, so -1 becomes FF FF.
std::string Word16(int value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// An image that cannot be encoded gives an empty string. The encoder's buffer is copied before it
// is released, so the caller owns nothing but the string.
std::string Envelope(const std::string& image, std::uint32_t padTo = 0) {
    std::uint8_t* envelope = nullptr;
    std::uint32_t length = 0;
    if (!datafile::EncodeEnvelope(reinterpret_cast<const std::uint8_t*>(image.data()),
                                  static_cast<std::uint32_t>(image.size()), padTo, &envelope,
                                  &length)) {
        return {};
    }
    std::string bytes(reinterpret_cast<char*>(envelope), length);
    datafile::FreeBytes(envelope);
    return bytes;
}

// Works on its own copy. Each call scrambles its bytes as a block by themselves, which is why
// SharedDirectorySeed calls it once per piece.
std::string Scrambled(std::string bytes) {
    ScrambleBlock(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PropsSeeds() {
    const std::string prop =
        "\tPROP\r\n\tmodel\r\n\ta\r\n\tb\r\n\tc\r\n\td\r\n\t\t10\r\n\t\t5\r\n\t\t20\r\n";
    Seed("props_move", "typical", "1.5 -2\n" + std::string("header\r\n") + prop + prop + "tail");
    Seed("props_move", "keyword_cases",
         "abc 1,5\n\tprop\r\n1\r\n2\r\n3\r\n4\r\n5\r\n 7 comment\r\n\r\n\r\n\tPrOp \r\n\tPROP");
    Seed("props_move", "long_lines",
         "1e300 -1e39\n\tPROP\r\n" + std::string(254, 'a') + "\r\n" + std::string(255, 'b') +
             "\r\n" + std::string(300, 'c') + "\r\n4\r\n5\r\n6\r\n7\r\n8\r\n");
    // The s suffix keeps the literal's full length; as a plain C string it would end at the zero
    // byte after the 4.
    Seed("props_move", "stray_cr_lf_zero",
         "\tPROP\n1\n2\r3\r\r\n4\0hidden\r\n5\r\n\t\t-0.5e2x\r\n7\r\n\t\t.5\r\n\r"s);
}

void EnvelopeSeeds() {
    const std::string text = "level data level data level data\r\n";
    Seed("envelope_decode", "plain", Envelope(text));
    Seed("envelope_decode", "padded", Envelope(text, 80));
    Seed("envelope_decode", "empty_image", Envelope(""));
    Seed("envelope_decode", "scrambled", Scrambled(Envelope(text + text)));
    std::string longer = Envelope(text);
    // Only the first byte is raised, so the rest of the envelope stays as encoded.
    longer[0] = static_cast<char>(longer[0] + 40);  // stored length larger than the data
    Seed("envelope_decode", "stored_length_too_large", longer);
    // Two bytes; without the s suffix the zero byte would be lost.
    Seed("envelope_decode", "shorter_than_length", "\x05\x00"s);
}

void SharedDirectorySeed();

// Packs one small real tree once per storage kind. The archive is written beside the tree, not
// inside it, so it cannot become part of its own input.
void ArchiveSeeds() {
    const fs::path tree = g_root / "tree";
    fs::create_directories(tree / "data" / "maps");
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // packing starts.
    std::ofstream(tree / "data" / "maps" / "a.bin", std::ios::binary) << "map bytes\r\n";
    std::ofstream(tree / "b.txt", std::ios::binary) << "bee";
    // Opening the stream is enough to create a file of zero bytes.
    std::ofstream(tree / "empty", std::ios::binary);
    // Mixes letter case, both separators, a doubled separator, a directory and an empty file. Its
    // 56 characters fit the single length byte in front; a list over 255 would not.
    const std::string paths = "data/maps/a.bin\nB.TXT\nDATA\\MAPS\\A.BIN\ndata//a\ndata\nempty";
    const struct {
        const char* name;
        std::uint32_t flags;
    } kinds[] = {{"plain", 0},
                 {"scrambled", DF_SCRAMBLED},
                 {"compressed", DF_COMPRESSED},
                 {"scrambled_compressed", DF_SCRAMBLED | DF_COMPRESSED}};
    for (const auto& kind : kinds) {
        const fs::path archive = g_root / "seed.arc";
        datafile::PackFailure failure;
        if (!datafile::PackDirectory(archive.string().c_str(), tree.string().c_str(), kind.flags,
                                     &failure)) {
            std::fprintf(stderr, "packing failed\n");
            // A kind that fails to pack gets no seed, and the others are still tried.
            continue;
        }
        Seed("archive_lookup", kind.name,
             std::string(1, static_cast<char>(paths.size())) + paths + ReadBytes(archive));
        fs::remove(archive);
    }
    fs::remove_all(tree);
}

// Low half first, so the whole word is little-endian: 0x00010002 becomes 02 00 01 00.
std::string Word32(std::uint32_t value) {
    return Word16(static_cast<int>(value & 0xFFFF)) + Word16(static_cast<int>(value >> 16));
}

// A directory block: the offset table, then each record (count or length,
// offset, flag byte, name and terminator).
std::string Block(const std::vector<std::string>& records) {
    std::string table;
    std::string body;
    for (const std::string& record : records) {
        // Offsets count from the start of the block, so the table's own 4 bytes per record come
        // first. Three records of 11 bytes start at 12, 23 and 34.
        table += Word32(static_cast<std::uint32_t>(4 * records.size() + body.size()));
        body += record;
    }
    return table + body;
}

// The final character appends the name's terminator, so a one-letter name makes a record of 4 + 4
// + 1 + 1 + 1 = 11 bytes.
std::string Record(std::uint32_t value, std::uint32_t offset, bool directory, const char* name) {
    return Word32(value) + Word32(offset) + std::string(1, directory ? '\1' : '\0') + name + '\0';
}

// Three directories of the root share one subdirectory block, as a damaged
// archive may: lookups go through, the lister must stop.
void SharedDirectorySeed() {
    // A record's size does not depend on its offset, so zeros stand in until the real ones are
    // known: 12 + 3 x 11 = 45 bytes.
    const std::uint32_t rootSize = static_cast<std::uint32_t>(
        Block({Record(1, 0, true, "D"), Record(1, 0, true, "D"), Record(1, 0, true, "D")}).size());
    // The root block follows three 4-byte words, so the shared directory's size word lies at 12 +
    // 45 = 57.
    const std::uint32_t headerAt = 12 + rootSize;
    const std::uint32_t subSize =
        static_cast<std::uint32_t>(Block({Record(3, 0, false, "F")}).size());
    // Past the size word and the 15-byte block: 57 + 4 + 15 = 76, where "abc" begins. Adding or
    // resizing a piece of the archive must be matched in these sums.
    const std::uint32_t contentAt = headerAt + 4 + subSize;
    const std::string link = Record(1, headerAt, true, "D");
    // The pieces must follow the order the offsets were worked out in. The first word and the
    // file's content are left unscrambled.
    const std::string archive = Word32(0) + Scrambled(Word32(3)) + Scrambled(Word32(rootSize)) +
                                Scrambled(Block({link, link, link})) + Scrambled(Word32(subSize)) +
                                Scrambled(Block({Record(3, contentAt, false, "F")})) + "abc";
    const std::string paths = "d/f\nd/d";
    Seed("archive_lookup", "shared_directories",
         std::string(1, static_cast<char>(paths.size())) + paths + archive);
}

// Each seed is two 16-bit sides and then the source. The 256 bytes fill 16 x 16 exactly, so a side
// of 17 is one more than that square has.
void RawSeeds() {
    std::string eighteen;
    for (int i = 0; i < 18; ++i) eighteen += static_cast<char>(i);
    std::string square;
    for (int i = 0; i < 256; ++i) square += static_cast<char>(i);
    Seed("raw_to_tga", "corner_of_18_bytes", Word16(2) + Word16(3) + eighteen);
    Seed("raw_to_tga", "whole_square", Word16(16) + Word16(16) + square);
    Seed("raw_to_tga", "one_pixel", Word16(1) + Word16(1) + square.substr(0, 10));
    Seed("raw_to_tga", "side_plus_one", Word16(17) + Word16(2) + square);
    Seed("raw_to_tga", "negative", Word16(-1) + Word16(4) + square);
    Seed("raw_to_tga", "empty_source", Word16(1) + Word16(1));
}

// raw2tga's arguments, NUL-separated, two NULs, then the source.
void Raw2TgaOptionSeeds() {
    std::string map;
    // 245 bytes: a 5-byte header and 12 x 10 samples of two bytes, as the first seed's options
    // describe. The cast keeps the low byte of each product.
    for (int i = 0; i < 2 * 12 * 10 + 5; ++i) map += static_cast<char>(i * 37);
    const auto seed = [&](const char* name, const std::string& line) {
        // The first NUL ends the last argument and the second ends the list.
        Seed("raw2tga_options", name, line + std::string(2, '\0') + map);
    };
    // A string holding one zero byte; adding the literal "\0" would append nothing.
    const std::string nul(1, '\0');
    seed("sixteen_bit_png", "--size" + nul + "12x10" + nul + "--header=5" + nul + "--depth" + nul +
                                "16" + nul + "--offset" + nul + "2,3" + nul + "in" + nul +
                                "out.png" + nul + "8" + nul + "6");
    seed("big_endian_pgm", "--depth=16" + nul + "--byte-order" + nul + "big" + nul + "in" + nul +
                               "out.pgm" + nul + "4" + nul + "4");
    seed("normalized_tga", "--normalize" + nul + "--size=12x20" + nul + "in" + nul + "out.tga" +
                               nul + "12" + nul + "20");
    seed("plain_square", "in" + nul + "out.tga" + nul + "15" + nul + "15");
    seed("wrong_use",
         "--size" + nul + "0x3" + nul + "in" + nul + "out.png" + nul + "1" + nul + "1");
    // Options after and between the names, abbreviated, and "--".
    seed("options_after_names", "in" + nul + "--siz=12x10" + nul + "out.dat" + nul + "--form" +
                                    nul + "png" + nul + "4" + nul + "--dep=16" + nul + "--" + nul +
                                    "3");
}

// img2raw's readers: an options byte, then an image.
std::string Image(heightconv::ImageFormat format, int depth) {
    // Makes a 9 x 7 image with the converter itself, so these seeds follow its writers.
    std::string map;
    // 126 bytes serve both depths; 8-bit images use only the first 63.
    for (int i = 0; i < 2 * 9 * 7; ++i) map += static_cast<char>(i * 29 + i / 9);
    heightconv::HeightmapJob job;
    job.description.width = 9;
    job.description.height = 7;
    job.description.depth = depth;
    // The crop is as large as the map, so the whole of it is converted.
    job.crop.width = 9;
    job.crop.height = 7;
    job.format = format;
    heightconv::MemorySink sink;
    heightconv::ConversionReport report;
    heightconv::ConvertHeightmapBytes(reinterpret_cast<const unsigned char*>(map.data()),
                                      static_cast<std::size_t>(9 * 7 * depth / 8), job, sink,
                                      report);
    return sink.Bytes();
}

// PNG numbers are big-endian. The length counts the data alone, while the checksum covers the type
// as well, so IEND has length 0 but still a CRC over its four letters.
void PngChunk(std::string& out, const char* type, const std::string& data) {
    const auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
    };
    put32(static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put32(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A 5 x 5 RGB PNG, every pixel gray, interlaced: each Adam7 pass's rows with
// filter None.
std::string InterlacedRgbPng() {
    std::string filtered;
    // Each entry is first column, first row, column step and row step. Over 5 x 5 the seven passes
    // give 11 rows and 25 pixels, so 11 + 75 = 86 bytes before compression.
    const int starts[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& pass : starts) {
        for (int y = pass[1]; y < 5; y += pass[3]) {
            // A pass without columns must give no rows at all, not even a filter byte. The largest
            // first column here is 4, so this matters only for a narrower image.
            if (pass[0] >= 5) break;
            filtered += '\0';
            for (int x = pass[0]; x < 5; x += pass[2])
                filtered += std::string(3, static_cast<char>(x * 40 + y));
        }
    }
    // The bound is the worst case; compress2 sets size to what it used, and the resize below cuts
    // the rest off.
    uLongf size = compressBound(static_cast<uLong>(filtered.size()));
    std::string deflated(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&deflated[0]), &size,
              reinterpret_cast<const Bytef*>(filtered.data()), static_cast<uLong>(filtered.size()),
              9);
    deflated.resize(size);
    std::string png = "\x89PNG\r\n\x1A\n";
    // The length is explicit because the data starts with a zero byte. It says 5 x 5, 8 bits,
    // colour type 2 (RGB) and interlace method 1 (Adam7).
    PngChunk(png, "IHDR", std::string("\0\0\0\5\0\0\0\5\x08\x02\0\0\1", 13));
    PngChunk(png, "IDAT", deflated);
    PngChunk(png, "IEND", "");
    return png;
}

void Img2RawSeeds() {
    using heightconv::ImageFormat;
    const auto seed = [](const char* name, int options, const std::string& image) {
        Seed("img2raw_readers", name, std::string(1, static_cast<char>(options)) + image);
    };
    // Shifts bind tighter than the bitwise or, so this is 4 + 8 = 12: big-endian, the name map.png
    // and the image's own depth.
    seed("png16_big_endian", 4 | 1 << 3, Image(ImageFormat::kPng, 16));
    // 96 + 8 = 104: a header of 3 bytes and the name map.png.
    seed("png8_header", 3 << 5 | 1 << 3, Image(ImageFormat::kPng, 8));
    seed("pgm16_to_8", 1 | 2 << 3, Image(ImageFormat::kPgm, 16));
    seed("tga_bottom_up", 3 << 3, Image(ImageFormat::kTga, 8));
    // Options of 0 give a name without an extension.
    seed("png_interlaced_rgb", 0, InterlacedRgbPng());
    // A text PGM whose maxval of 1000 needs more than 8 bits; its samples include both ends of the
    // range.
    seed("pgm_plain", 2 << 3, "P2\n# seed\n3 2\n1000\n0 1 2\n999 1000 500\n");
    // The 18-byte TGA header: type 11 (run-length gray), 4 x 3 pixels of 8 bits, and descriptor
    // bit 0x20 for top-down rows.
    std::string rle = std::string("\0\0\x0B\0\0\0\0\0\0\0\0\0\4\0\3\0\x08\x20", 18);
    // 4 + 2 + 6 = 12 pixels, exactly 4 x 3. The last run starts in the middle of the second row
    // and crosses into the third.
    rle += "\x83\x07\x01\x10\x20\x85\x30";  // a run of 4, 2 raw pixels, a run of 6
    seed("tga_rle_top_down", 3 << 3, rle);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seed_corpus DIR\n");
        return 2;
    }
    g_root = argv[1];
    // Each call writes seeds under names of its own, so the order does not matter once g_root is
    // set.
    PropsSeeds();
    EnvelopeSeeds();
    ArchiveSeeds();
    SharedDirectorySeed();
    Raw2TgaOptionSeeds();
    RawSeeds();
    Img2RawSeeds();
    return 0;
}
