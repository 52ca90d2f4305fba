// Fuzzes raw2tga's command line and the readers behind it: any arguments,
// then any source bytes. Wrong use must say why; a conversion that succeeds
// must have written a well-formed image of the crop's size, of the type the
// rule says (--format wins over DEST's extension; without options any name
// but .pgm and .png gets a TGA). The image type and the route are settled by
// the program's own PlanRaw2Tga, so that the fuzzer runs what the program
// runs, and the image written is checked against the rule.
//
// Input: arguments separated by NUL bytes, then two NUL bytes, then the
// source. SOURCE and DEST in the arguments only name things.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "heightconv/convert/heightmap_conversion.h"
#include "heightconv/raw2tga/raw2tga_options.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 |
           std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
}

// The PNG's chunks are whole, their CRCs right, and the IDATs inflate to one
// filter byte and `rowBytes` bytes per row.
void CheckPng(const std::string& png, std::size_t rowBytes, std::size_t rows) {
    Check(png.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0);
    std::string deflated;
    std::size_t at = 8;
    std::string last;
    while (at + 12 <= png.size()) {
        const std::uint32_t size = BigEndian32(png, at);
        Check(at + 12 + size <= png.size());
        const auto* type = reinterpret_cast<const Bytef*>(png.data() + at + 4);
        Check(BigEndian32(png, at + 8 + size) == crc32(0, type, 4 + size));
        last = png.substr(at + 4, 4);
        if (last == "IDAT") deflated += png.substr(at + 8, size);
        at += 12 + size;
    }
    Check(at == png.size() && last == "IEND");
    // Inflated a piece at a time: an image's worth of memory for each input
    // would cost more than the conversion.
    z_stream stream{};
    Check(inflateInit(&stream) == Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(deflated.data());
    stream.avail_in = static_cast<uInt>(deflated.size());
    unsigned char piece[1 << 14];
    std::size_t inflated = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = piece;
        stream.avail_out = sizeof piece;
        status = inflate(&stream, Z_NO_FLUSH);
        Check(status == Z_OK || status == Z_STREAM_END);
        const std::size_t got = sizeof piece - stream.avail_out;
        // Each row starts with its filter type.
        for (std::size_t i = 0; i < got; ++i) {
            if ((inflated + i) % (rowBytes + 1) == 0) Check(piece[i] <= 4);
        }
        inflated += got;
        Check(inflated <= rows * (rowBytes + 1));
    }
    inflateEnd(&stream);
    Check(inflated == rows * (rowBytes + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = input.find(std::string("\0\0", 2));
    const std::string line = input.substr(0, end);
    const std::string source = end == std::string::npos ? std::string() : input.substr(end + 2);

    std::vector<std::string> words = {"raw2tga"};
    for (std::size_t at = 0; at <= line.size();) {
        const std::size_t next = std::min(line.find('\0', at), line.size());
        words.push_back(line.substr(at, next - at));
        at = next + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());

    heightconv::Raw2TgaArguments arguments;
    std::string error;
    if (!heightconv::ParseRaw2TgaArguments(static_cast<int>(argv.size()), argv.data(), arguments,
                                           error)) {
        Check(!error.empty());
        return 0;
    }
    if (arguments.help || arguments.version) return 0;
    heightconv::HeightmapJob& job = arguments.job;
    // The rule, on its own: the last --format given (or a beginning of it
    // that no other option has), else DEST's extension.
    const auto namesFormat = [](const std::string& word) {
        return word.size() >= 6 && std::string("--format").compare(0, word.size(), word) == 0;
    };
    heightconv::ImageFormat wanted = heightconv::ImageFormat::kTga;
    bool formatGiven = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "--") break;
        const std::size_t equals = words[i].find('=');
        if (!namesFormat(words[i].substr(0, equals))) continue;
        const bool joined = equals != std::string::npos;
        if (!joined && i + 1 == words.size()) continue;
        heightconv::ImageFormat named = heightconv::ImageFormat::kTga;
        if (heightconv::ImageFormatOfText(joined ? words[i].substr(equals + 1) : words[i + 1],
                                          named)) {
            wanted = named;
            formatGiven = true;
        }
    }
    heightconv::ImageFormat named = heightconv::ImageFormat::kTga;
    const bool hasName = heightconv::ImageFormatOfName(job.dest, named);
    if (!formatGiven && hasName) wanted = named;

    heightconv::Raw2TgaRoute route = heightconv::Raw2TgaRoute::kPipeline;
    if (!heightconv::PlanRaw2Tga(arguments, route, error)) {
        // Only an unknown extension with options is wrong use here.
        Check(arguments.anyOption && !formatGiven && !hasName && job.dest != "-");
        Check(!error.empty());
        return 0;
    }
    Check(job.format == wanted);
    // The plain routine writes the TGA the pipeline writes for the square
    // rule, which the job describes as it is.
    if (route == heightconv::Raw2TgaRoute::kPlainRoutine)
        Check(!arguments.anyOption && job.format == heightconv::ImageFormat::kTga);

    heightconv::MemorySink sink;
    heightconv::ConversionReport report;
    const bool converted = heightconv::ConvertHeightmapBytes(
        reinterpret_cast<const unsigned char*>(source.data()), source.size(), job, sink, report);
    if (!converted) {
        Check(!report.error.empty());
        Check(sink.Bytes().empty());
        return 0;
    }
    heightconv::ConversionPlan plan;
    heightconv::ConversionReport planned;
    Check(heightconv::PlanConversion(static_cast<std::int64_t>(source.size()), job, plan, planned));
    const std::size_t width = std::size_t(plan.crop.width);
    const std::size_t height = std::size_t(plan.crop.height);
    const std::size_t sampleBytes =
        job.format == heightconv::ImageFormat::kTga ? 1 : std::size_t(job.description.depth / 8);
    const std::string& image = sink.Bytes();
    switch (job.format) {
        case heightconv::ImageFormat::kTga:
            Check(image.size() == 18 + width * height);
            Check(image[2] == 3 && image[16] == 8);
            break;
        case heightconv::ImageFormat::kPgm: {
            const std::string header = "P5\n" + std::to_string(width) + " " +
                                       std::to_string(height) + "\n" +
                                       (sampleBytes == 2 ? "65535" : "255") + "\n";
            Check(image.compare(0, header.size(), header) == 0);
            Check(image.size() == header.size() + width * height * sampleBytes);
            break;
        }
        case heightconv::ImageFormat::kPng:
            CheckPng(image, width * sampleBytes, height);
            break;
    }
    return 0;
}
