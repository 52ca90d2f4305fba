// Fuzzes img2raw's readers (PNG over zlib, PGM, TGA) and the RAW they give,
// all in memory: any bytes, read as the image a name says they are. A
// conversion that fails must say why; one that succeeds must have written
// the header's zero bytes and exactly width x height samples of the depth
// asked for, the same on a second run. libFuzzer's memory limit holds the
// readers to memory bounded by what the input's bytes can hold.
//
// Input: one byte of options (bits 0-1: depth as the image's, 8, 16, as the
// image's; bit 2: big-endian; bits 3-4: the name's extension, none, .png,
// .pgm or .tga; bits 5-7: a header of 0 to 7 bytes), then the image.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "heightconv/convert/byte_source.h"
#include "heightconv/convert/gray_image_readers.h"
#include "heightconv/convert/image_to_raw.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int options = data[0];
    const unsigned char* image = data + 1;
    const std::size_t imageSize = size - 1;
    static const char* const kNames[4] = {"map", "map.png", "map.pgm", "map.tga"};
    heightconv::ImageToRawJob job;
    job.source = kNames[(options >> 3) & 3];
    job.dest = "map.raw";
    const int depths[4] = {0, 8, 16, 0};
    job.depth = depths[options & 3];
    job.bigEndian = (options & 4) != 0;
    job.header = static_cast<std::uint64_t>(options >> 5);

    heightconv::MemorySink sink;
    heightconv::ConversionReport report;
    const bool converted = heightconv::ConvertImageBytesToRaw(image, imageSize, job, sink, report);
    if (!converted) {
        Check(report.error.rfind(job.source + ": ", 0) == 0);
        Check(report.error.size() > job.source.size() + 2);
        return 0;
    }
    // The image's own header, read again, gives the RAW's size.
    heightconv::MemoryByteSource source(image, imageSize);
    heightconv::ByteReader bytes(source);
    heightconv::GrayImageType type = heightconv::GrayImageType::kPng;
    std::string error;
    Check(heightconv::IdentifyGrayImage(bytes, job.source, type, error));
    const std::unique_ptr<heightconv::GrayImageReader> reader =
        heightconv::MakeGrayImageReader(type, bytes);
    heightconv::GrayImageInfo info;
    Check(reader && reader->Start(info));
    const int depth = job.depth == 0 ? info.depth : job.depth;
    const std::string& raw = sink.Bytes();
    Check(raw.size() == job.header + static_cast<std::uint64_t>(info.width) * info.height *
                                         static_cast<std::uint64_t>(depth / 8));
    for (std::uint64_t i = 0; i < job.header; ++i) Check(raw[i] == '\0');
    // A binary PGM of maxval 255 holds its samples as they are.
    if (type == heightconv::GrayImageType::kPgm && depth == 8 && info.depth == 8 &&
        info.what == "a binary PGM with maxval 255") {
        const std::size_t samples = static_cast<std::size_t>(info.width) * info.height;
        const std::string tail(reinterpret_cast<const char*>(image), imageSize);
        Check(raw.compare(job.header, samples, tail, bytes.Position(), samples) == 0);
    }
    heightconv::MemorySink again;
    heightconv::ConversionReport second;
    Check(heightconv::ConvertImageBytesToRaw(image, imageSize, job, again, second));
    Check(again.Bytes() == raw);
    return 0;
}
