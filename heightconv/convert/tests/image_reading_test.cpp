// img2raw's readers on bytes made here: every prefix of a good file and every
// byte of it changed must be refused with a text (the CRCs and the Adler-32
// leave no byte of a PNG unchecked), sizes the bytes cannot hold are refused
// before anything is allocated, a file read backwards gives what memory
// gives, and the conversion's file calls, each failed in turn, never lose a
// destination or leave a file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "heightconv/convert/image_to_raw.h"
#include "heightconv/system/testing/fault_walk.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/walk_tally.h"
#include "platform/testing/whole_file.h"

namespace heightconv::testing {
namespace {

using platform::testing::ListTree;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;
namespace st = heightconv::system::testing;

// Most significant byte first, as PNG stores its lengths, sizes and CRCs: 300 becomes 00 00 01 2C.
void Put32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}

// The length counts the data alone, while the CRC covers the type and the data, hence the joined
// body. An empty chunk such as IEND still takes 12 bytes.
void Chunk(std::string& out, const char* type, const std::string& data) {
    Put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    Put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                static_cast<uInt>(body.size()))));
}

std::string Deflated(const std::string& bytes) {
    // compressBound gives the room for the worst case; compress2 then sets size to the bytes it
    // really wrote, and the string is cut to that.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
              reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), 9);
    out.resize(size);
    return out;
}

// A grayscale PNG of `rows`, each row Up-filtered, the data in `pieces` IDATs.
std::string GrayPng(const std::vector<std::string>& rows, int pieces = 2) {
    const std::uint32_t width = static_cast<std::uint32_t>(rows[0].size());
    std::string filtered;
    std::string previous(width, '\0');
    for (const std::string& row : rows) {
        // Filter type 2 is Up: each byte is stored as its difference from the one above, modulo
        // 256, and the first row is taken against zeros. With 0 above, 13 is stored as 13; with
        // 250 above, 4 is stored as 10.
        filtered += '\2';
        for (std::size_t i = 0; i < row.size(); ++i)
            filtered += static_cast<char>(row[i] - previous[i]);
        previous = row;
    }
    const std::string data = Deflated(filtered);
    std::string png = "\x89PNG\r\n\x1A\n";
    std::string ihdr;
    Put32(ihdr, width);
    Put32(ihdr, static_cast<std::uint32_t>(rows.size()));
    // Depth 8, colour type 0 (grayscale), then the standard compression and filter methods and no
    // interlace. The length is given because the literal holds zero bytes, which would end it
    // early.
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);
    Chunk(png, "IHDR", ihdr);
    // An ancillary chunk, which a reader has to step over to reach the pixels.
    Chunk(png, "tEXt", std::string("Comment\0here", 12));
    // Rounded up, so that no more than `pieces` chunks come out: 10 bytes in 3 pieces give 4, 4
    // and 2. The cuts fall anywhere in the compressed stream, so a reader must join the pieces
    // before it inflates them.
    const std::size_t piece = (data.size() + pieces - 1) / pieces;
    for (std::size_t at = 0; at < data.size(); at += piece)
        Chunk(png, "IDAT", data.substr(at, piece));
    Chunk(png, "IEND", "");
    return png;
}

// Samples that differ along and across the rows, so that swapped or shifted rows show up in a
// comparison. The cast keeps the low eight bits, so larger maps wrap round.
std::vector<std::string> Rows(int width, int height) {
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) row += static_cast<char>(x * 7 + y * 13 + (x * y) % 5);
        rows.push_back(row);
    }
    return rows;
}

// The rows from the top down with nothing between them, which is what an 8-bit RAW without a
// header should hold.
std::string Joined(const std::vector<std::string>& rows) {
    std::string all;
    for (const std::string& row : rows) all += row;
    return all;
}

// An 8-bit grayscale TGA, rows from the bottom unless `topDown`.
std::string GrayTga(const std::vector<std::string>& rows, bool rle, bool topDown) {
    std::string tga(18, '\0');
    tga[2] = static_cast<char>(rle ? 11 : 3);
    // Only the low bytes of the two sizes are written. A width or height above 255 has to be
    // completed by the caller, in bytes 13 and 15.
    tga[12] = static_cast<char>(rows[0].size());
    tga[14] = static_cast<char>(rows.size());
    tga[16] = 8;
    tga[17] = static_cast<char>(topDown ? 0x20 : 0);
    // Bit 5 of the descriptor says that the first row stored is the top one.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& row = topDown ? rows[i] : rows[rows.size() - 1 - i];
        if (!rle) {
            tga += row;
            continue;
        }
        // A raw packet of the row's first half, a run of its last sample.
        const std::size_t half = row.size() / 2;
        // A packet's low seven bits hold its count less one. A row of 19 gives the byte 8 and nine
        // raw samples, then ten runs of one sample each, 0x80 being a run with count 0. Rows must
        // have from 2 to 257 samples for the raw packet to be valid.
        tga += static_cast<char>(half - 1);
        tga += row.substr(0, half);
        for (std::size_t x = half; x < row.size(); ++x) {
            tga += static_cast<char>(0x80);
            tga += row[x];
        }
    }
    return tga;
}

struct Outcome {
    bool converted;
    std::string bytes;
    std::string error;
};

// Converts from memory to memory, without files. `name` goes into the job only as the source's
// name, by which the error texts begin, and the sink's bytes are returned even after a failure.
Outcome Convert(const std::string& image, const std::string& name = "map.png") {
    ImageToRawJob job;
    job.source = name;
    job.dest = "map.raw";
    MemorySink sink;
    ConversionReport report;
    const bool converted = ConvertImageBytesToRaw(
        reinterpret_cast<const unsigned char*>(image.data()), image.size(), job, sink, report);
    return {converted, sink.Bytes(), report.error};
}

TEST(ImageReading, AGoodFileOfEachTypeGivesItsSamples) {
    // An odd width makes the raw and the run halves of the RLE rows unequal. All six images hold
    // the same rows, so a bottom-up one that is not turned over fails the comparison.
    const std::vector<std::string> rows = Rows(19, 7);
    for (const auto& [name, image] : std::vector<std::pair<std::string, std::string>>{
             {"map.png", GrayPng(rows)},
             {"map.pgm", "P5\n19 7\n255\n" + Joined(rows)},
             {"up.tga", GrayTga(rows, false, true)},
             {"down.tga", GrayTga(rows, false, false)},
             {"up-rle.tga", GrayTga(rows, true, true)},
             {"down-rle.tga", GrayTga(rows, true, false)}}) {
        const Outcome outcome = Convert(image, name);
        EXPECT_TRUE(outcome.converted) << name << ": " << outcome.error;
        EXPECT_EQ(outcome.bytes, Joined(rows)) << name;
    }
}

TEST(ImageReading, EveryPrefixOfAFileIsRefusedWithAText) {
    const std::vector<std::string> rows = Rows(11, 5);
    for (const auto& [name, image] : std::vector<std::pair<std::string, std::string>>{
             {"map.png", GrayPng(rows, 3)},
             {"map.pgm", "P5\n11 5\n255\n" + Joined(rows)},
             {"map.tga", GrayTga(rows, false, false)},
             {"rle.tga", GrayTga(rows, true, false)}}) {
        // Starts with the empty file and stops one byte short of the whole, so even the loss of
        // the last byte, in a PNG part of IEND's CRC, has to be noticed.
        for (std::size_t size = 0; size < image.size(); ++size) {
            const Outcome outcome = Convert(image.substr(0, size), name);
            EXPECT_FALSE(outcome.converted) << name << " cut to " << size;
            EXPECT_EQ(outcome.error.rfind("map.", 0) == 0 || outcome.error.rfind("rle.", 0) == 0,
                      true)
                << outcome.error;
            EXPECT_TRUE(outcome.bytes.empty() || !outcome.converted);
        }
    }
}

TEST(ImageReading, EveryChangedByteOfAPngIsRefused) {
    const std::string png = GrayPng(Rows(9, 4));
    std::size_t refused = 0;
    for (std::size_t at = 0; at < png.size(); ++at) {
        // The lowest bit, the highest bit and all bits at once. None of the three is zero, so the
        // byte really changes each time.
        for (const unsigned char flip : {0x01, 0x80, 0xFF}) {
            std::string changed = png;
            changed[at] = static_cast<char>(changed[at] ^ flip);
            const Outcome outcome = Convert(changed);
            EXPECT_FALSE(outcome.converted) << "byte " << at << " ^ " << int{flip};
            EXPECT_FALSE(outcome.error.empty());
            refused += outcome.converted ? 0 : 1;
        }
    }
    EXPECT_EQ(refused, 3 * png.size());
}

TEST(ImageReading, SizesTheBytesCannotHoldAreRefusedAtOnce) {
    std::string ihdr;
    // The largest width and height that PNG allows, with 16-bit RGBA and interlacing. At 8 bytes a
    // pixel the image would take about 2^65 bytes, so a size computed in 64 bits without a check
    // would wrap round.
    Put32(ihdr, 0x7FFFFFFF);
    Put32(ihdr, 0x7FFFFFFF);
    ihdr += std::string("\x10\x06\x00\x00\x01", 5);
    std::string png = "\x89PNG\r\n\x1A\n";
    Chunk(png, "IHDR", ihdr);
    // A valid stream with valid CRCs, so the mismatch between the size and the data is all there
    // is to refuse.
    Chunk(png, "IDAT", Deflated(std::string(1000, '\0')));
    Chunk(png, "IEND", "");
    std::string tga(18, '\0');
    tga[2] = 10;
    // 65535 by 65535 pixels of 4 bytes, about 16 GiB, from an RLE type whose single packet below
    // yields 128 pixels.
    tga[12] = tga[13] = tga[14] = tga[15] = static_cast<char>(0xFF);
    tga[16] = 32;
    tga += "\xFF\x01\x02\x03\x04";
    const auto started = std::chrono::steady_clock::now();
    for (const auto& [name, image] : std::vector<std::pair<std::string, std::string>>{
             {"huge.png", png},
             {"huge.pgm", "P5 2147483647 2147483647 65535\n\x01\x02"},
             {"huge-plain.pgm", "P2 2147483647 2147483647 65535\n1 2 3"},
             {"huge.tga", tga}}) {
        const Outcome outcome = Convert(image, name);
        EXPECT_FALSE(outcome.converted) << name;
        EXPECT_NE(outcome.error.find("truncated"), std::string::npos) << outcome.error;
    }
    // A reader that filled such an image, or looped over its rows, before noticing the shortage
    // would take longer than this.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(ImageReading, DepthAndByteOrderOfTheRaw) {
    // A PGM with a maximum above 255 stores its samples high byte first, so a big-endian RAW keeps
    // these four bytes in order, after three zero bytes of header.
    const std::string pgm16 = std::string("P5 2 1 65535\n") + "\x12\x34\xAB\xCD";
    ImageToRawJob job;
    job.source = "map.pgm";
    job.dest = "map.raw";
    job.bigEndian = true;
    job.header = 3;
    MemorySink sink;
    ConversionReport report;
    ASSERT_TRUE(ConvertImageBytesToRaw(reinterpret_cast<const unsigned char*>(pgm16.data()),
                                       pgm16.size(), job, sink, report));
    EXPECT_EQ(sink.Bytes(), std::string("\0\0\0\x12\x34\xAB\xCD", 7));
    // 65535 / 255 is 257, so 0x1234, which is 4660, gives 18.13 and becomes 0x12, and 0xABCD gives
    // 171.13 and becomes 0xAB.
    job.depth = 8;
    job.header = 0;
    MemorySink eight;
    ASSERT_TRUE(ConvertImageBytesToRaw(reinterpret_cast<const unsigned char*>(pgm16.data()),
                                       pgm16.size(), job, eight, report));
    EXPECT_EQ(eight.Bytes(), std::string("\x12\xAB", 2));  // round(v * 255 / 65535)
    for (std::uint32_t v = 0; v < 65536; ++v) {
        // Adding 32767, half the divisor, rounds to the nearest level: 128 still gives 0 and 129
        // gives 1.
        ASSERT_EQ(RawLevel(v, 16, 8), (v * 255 + 32767) / 65535) << v;
        if (v < 256) {
            // Widening an 8-bit level to 16 bits and narrowing it again must give the same level
            // back.
            ASSERT_EQ(RawLevel(RawLevel(v, 8, 16), 16, 8), v);
        }
    }
}

// A bottom-up TGA larger than the reader's buffer, read from a file and from
// memory, row after row backwards through the file.
TEST(ImageReading, AFileReadBackwardsGivesWhatMemoryGives) {
    platform::testing::ScopedTempDir dir;
    std::vector<std::string> rows = Rows(250, 250);
    for (std::string& row : rows) row += row + row + row;  // 1000 wide: 250 kB of pixels
    std::string tga = GrayTga(rows, false, false);
    // GrayTga stored just the low byte of 1000, which is 0xE8; the high byte, 3, goes into byte
    // 13. The height of 250 fits into its one byte.
    tga[12] = static_cast<char>(1000 & 0xFF);
    tga[13] = static_cast<char>(1000 >> 8);
    WriteFileBytes("map.tga", tga);
    ImageToRawJob job;
    job.source = "map.tga";
    job.dest = "map.raw";
    ConversionReport report;
    ASSERT_TRUE(ConvertImageToRaw(job, report)) << report.error;
    EXPECT_EQ(ReadFileBytes("map.raw"), Joined(rows));
    EXPECT_EQ(Convert(tga, "map.tga").bytes, Joined(rows));
}

// One state of the folder before the run. A dest that equals the source's name makes the
// conversion replace its own input.
struct Scenario {
    const char* name;
    const char* dest;
    bool oldDest;
};

TEST(ImageReadingFaultWalk, EveryFileCallFailedInTurn) {
    // The source is named map.dat below, so its extension does not tell that it is a PNG.
    const std::vector<std::string> rows = Rows(300, 200);
    const std::string png = GrayPng(rows, 4);
    const Scenario scenarios[] = {
        {"new destination", "out.raw", false},
        {"old destination", "out.raw", true},
        {"destination is the source", "map.dat", true},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        const bool inPlace = std::string(scenario.dest) == "map.dat";
        // What the destination holds before the run, and must still hold after a failure that came
        // before the replacement.
        const std::string old = inPlace ? png : "the user's old RAW";
        platform::testing::WalkTally tally;
        // The first function sets the folder up afresh, the second runs one conversion and checks
        // it; `fault` is null in the run where nothing is made to fail.
        const st::CallCounts counts = st::WalkFileFaults(
            [&] {
                WriteFileBytes("map.dat", png);
                if (scenario.oldDest && !inPlace) WriteFileBytes(scenario.dest, old);
            },
            [&](st::FaultInjectingFileServices& files, const st::PlannedFault* fault) {
                SCOPED_TRACE(fault ? st::Describe(*fault) : "clean run");
                ImageToRawJob job;
                job.source = "map.dat";
                job.dest = scenario.dest;
                ConversionReport report;
                const bool converted = ConvertImageToRaw(job, report);
                // Only the folder's flush fails after the new file is in
                // place: reported as a failure, since it may not be on the
                // disk, with the complete RAW at the name.
                const bool placed = converted || (fault && fault->op == st::Op::FlushEntry);
                EXPECT_EQ(files.LiveHandles(), 0);
                // In place the source may rightly have become the RAW, so its bytes are checked as
                // the destination's below.
                if (!inPlace) {
                    EXPECT_EQ(ReadFileBytes("map.dat"), png);
                }
                // The exact list of names, so a temporary file left behind fails the test. map.dat
                // sorts before out.raw, so the list is in order as built.
                std::vector<std::string> tree = {"map.dat"};
                if (!inPlace && (placed || scenario.oldDest)) tree.push_back(scenario.dest);
                EXPECT_EQ(ListTree("."), tree);
                if (placed) {
                    EXPECT_EQ(ReadFileBytes(scenario.dest), Joined(rows));
                }
                if (converted) {
                    ++tally["converted"];
                } else {
                    EXPECT_FALSE(report.error.empty());
                    if (scenario.oldDest && !placed) {
                        EXPECT_EQ(ReadFileBytes(scenario.dest), old);
                    }
                    // Counts the runs by their error text for the printed summary.
                    ++tally["failed: " + report.error];
                }
                if (!fault) {
                    EXPECT_TRUE(converted) << report.error;
                }
            });
        // Shows that the walk reached the replacement and the identity check; if the conversion
        // made no such calls, their failures would never have been tried.
        EXPECT_GT(counts[static_cast<int>(st::Op::Replace)], 0) << st::Describe(counts);
        EXPECT_GT(counts[static_cast<int>(st::Op::Identify)], 0) << st::Describe(counts);
        platform::testing::PrintTally("file faults", scenario.name, tally);
    }
}

}  // namespace
}  // namespace heightconv::testing
