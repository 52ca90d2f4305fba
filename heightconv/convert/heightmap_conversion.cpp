#include "heightconv/convert/heightmap_conversion.h"

#include <filesystem>

#include "heightconv/convert/image_sink.h"
#include "heightconv/convert/narrow_path.h"
#include "heightconv/convert/source_bytes.h"

namespace heightconv {
namespace {

constexpr std::int32_t kTgaLargestSide = 0xFFFF;

bool Fail(ConversionReport& report, const std::string& text) {
    report.error = text;
    return false;
}

std::string Size(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

bool CropFits(const Crop& crop, const SampleLayout& layout) {
    return crop.width >= 1 && crop.height >= 1 && crop.x >= 0 && crop.y >= 0 &&
           std::int64_t{crop.x} + crop.width <= layout.width &&
           std::int64_t{crop.y} + crop.height <= layout.height;
}

// A FIFO would block for ever and a device is no image file.
bool IsFileOrMissing(const std::string& name) {
    std::error_code error;
    const std::filesystem::file_type type =
        std::filesystem::status(PathFromNarrow(name), error).type();
    return error || type == std::filesystem::file_type::regular ||
           type == std::filesystem::file_type::not_found;
}

}  // namespace

std::string SourceNameForText(const std::string& name) {
    return name == "-" ? "standard input" : name;
}

std::string DestNameForText(const std::string& name) {
    return name == "-" ? "standard output" : name;
}

bool PlanConversion(const unsigned char* bytes, std::size_t size, const HeightmapJob& job,
                    ConversionPlan& plan, ConversionReport& report) {
    const std::string source = SourceNameForText(job.source);
    std::string warning;
    std::string error;
    SampleLayout& layout = plan.layout;
    if (!LocateSamples(static_cast<std::int64_t>(size), job.description, layout, warning, error))
        return Fail(report, source + ": " + error);
    if (!warning.empty()) report.warnings.push_back(source + ": " + warning);

    const Crop& crop = job.crop;
    if (!CropFits(crop, layout))
        return Fail(report, source + ": a " + Size(crop.width, crop.height) + " crop at " +
                                std::to_string(crop.x) + "," + std::to_string(crop.y) +
                                " does not fit its " + Size(layout.width, layout.height) +
                                " samples");
    const std::string dest = DestNameForText(job.dest);
    if (job.format == ImageFormat::kTga &&
        (crop.width > kTgaLargestSide || crop.height > kTgaLargestSide))
        return Fail(report, dest + ": a TGA holds at most 65535 x 65535 pixels, not " +
                                Size(crop.width, crop.height));

    const int sourceDepth = layout.bytesPerSample * 8;
    plan.outputDepth = job.format == ImageFormat::kTga ? 8 : sourceDepth;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    if (job.normalize) SampleRange(bytes, layout, low, high);
    if (!plan.scale.Prepare(sourceDepth, plan.outputDepth, job.normalize, low, high))
        return Fail(report, dest + ": not enough memory to convert");
    return true;
}

bool WritePlannedImage(const unsigned char* bytes, const HeightmapJob& job,
                       const ConversionPlan& plan, ImageSink& sink, ConversionReport& report) {
    const GrayRows rows(bytes, plan.layout, job.crop, plan.scale, plan.outputDepth);
    bool written = false;
    switch (job.format) {
        case ImageFormat::kTga:
            written = WriteTgaImage(rows, sink);
            break;
        case ImageFormat::kPgm:
            written = WritePgmImage(rows, sink);
            break;
        case ImageFormat::kPng:
            written = WritePngImage(rows, sink);
            break;
    }
    if (!written) return Fail(report, DestNameForText(job.dest) + ": not enough memory to convert");
    return true;
}

bool ConvertHeightmapBytes(const unsigned char* bytes, std::size_t size, const HeightmapJob& job,
                           ImageSink& sink, ConversionReport& report) {
    ConversionPlan plan;
    return PlanConversion(bytes, size, job, plan, report) &&
           WritePlannedImage(bytes, job, plan, sink, report);
}

bool ConvertHeightmap(const HeightmapJob& job, ConversionReport& report) {
    SourceBytes source;
    std::string error;
    if (!ReadSourceBytes(job.source, source, error))
        return Fail(report, SourceNameForText(job.source) + ": " + error);
    const std::string dest = DestNameForText(job.dest);
    if (job.dest != "-" && !IsFileOrMissing(job.dest))
        return Fail(report, dest + ": is not a regular file");
    // Every check comes before the destination, which may be the source
    // itself, is touched.
    ConversionPlan plan;
    if (!PlanConversion(source.Data(), source.size, job, plan, report)) return false;
    OutputSink sink;
    if (!sink.Open(job.dest)) return Fail(report, dest + ": could not be created");
    if (!WritePlannedImage(source.Data(), job, plan, sink, report)) return false;
    if (!sink.Commit()) return Fail(report, dest + ": could not be written");
    return true;
}

}  // namespace heightconv
