#include "heightconv/convert/heightmap_conversion.h"

#include <algorithm>

#include "heightconv/convert/image_sink.h"
#include "heightconv/convert/sample_rows.h"
#include "heightconv/convert/source_bytes.h"
#include "heightconv/system/file_services.h"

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

// A folder is no image file. A device or a FIFO is written as it is, as the
// four-argument form writes it (a FIFO nobody reads fails at once).
bool IsFolder(const std::string& name) {
    system::PathKind kind = system::PathKind::Missing;
    return system::Files().Examine(name.c_str(), &kind) && kind == system::PathKind::Directory;
}

}  // namespace

std::string SourceNameForText(const std::string& name) {
    if (name.empty()) return "''";
    return name == "-" ? "standard input" : name;
}

std::string DestNameForText(const std::string& name) {
    if (name.empty()) return "''";
    return name == "-" ? "standard output" : name;
}

std::string Because(system::FileError error) {
    if (error == system::FileError::None) return std::string();
    return std::string(": ") + system::DescribeError(error);
}

bool PlanConversion(std::int64_t size, const HeightmapJob& job, ConversionPlan& plan,
                    ConversionReport& report) {
    const std::string source = SourceNameForText(job.source);
    std::string warning;
    std::string error;
    SampleLayout& layout = plan.layout;
    if (!LocateSamples(size, job.description, layout, warning, error))
        return Fail(report, source + ": " + error);
    if (!warning.empty()) report.warnings.push_back(source + ": " + warning);

    plan.crop = job.crop;
    Crop& crop = plan.crop;
    if (job.cropToEdges) {
        crop.width = std::max(0, layout.width - crop.x);
        crop.height = std::max(0, layout.height - crop.y);
    }
    if (!CropFits(crop, layout))
        return Fail(report, source + ": a " + Size(crop.width, crop.height) + " crop at " +
                                std::to_string(crop.x) + "," + std::to_string(crop.y) +
                                " does not fit its " + Size(layout.width, layout.height) +
                                " samples");
    if (job.format == ImageFormat::kTga &&
        (crop.width > kTgaLargestSide || crop.height > kTgaLargestSide))
        return Fail(report, DestNameForText(job.dest) +
                                ": a TGA holds at most 65535 x 65535 pixels, not " +
                                Size(crop.width, crop.height));
    plan.outputDepth = job.format == ImageFormat::kTga ? 8 : layout.bytesPerSample * 8;
    return true;
}

bool PrepareLevels(SampleRows& samples, const HeightmapJob& job, ConversionPlan& plan,
                   ConversionReport& report) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    if (job.normalize) SampleRange(samples, plan.layout, low, high);
    if (!plan.scale.Prepare(plan.layout.bytesPerSample * 8, plan.outputDepth, job.normalize, low,
                            high))
        return Fail(report, DestNameForText(job.dest) + ": out of memory while converting");
    return true;
}

bool WritePlannedImage(SampleRows& samples, const HeightmapJob& job, const ConversionPlan& plan,
                       ImageSink& sink, ConversionReport& report) {
    const GrayRows rows(samples, plan.layout, plan.crop, plan.scale, plan.outputDepth);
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
    if (!written)
        return Fail(report, DestNameForText(job.dest) + ": out of memory while converting");
    return true;
}

bool ConvertHeightmapBytes(const unsigned char* bytes, std::size_t size, const HeightmapJob& job,
                           ImageSink& sink, ConversionReport& report) {
    ConversionPlan plan;
    if (!PlanConversion(static_cast<std::int64_t>(size), job, plan, report)) return false;
    MemorySampleRows samples(bytes, plan.layout);
    return PrepareLevels(samples, job, plan, report) &&
           WritePlannedImage(samples, job, plan, sink, report);
}

namespace {

bool WriteDestination(SampleRows& samples, const HeightmapJob& job, const ConversionPlan& plan,
                      FileSampleRows* file, ConversionReport& report) {
    const std::string dest = DestNameForText(job.dest);
    OutputSink sink;
    if (!sink.Open(job.dest))
        return Fail(report, dest + ": could not be created" + Because(sink.Error()));
    if (!WritePlannedImage(samples, job, plan, sink, report)) return false;
    if (file != nullptr) {
        // A read that fell short wrote zeros: that image is no conversion.
        if (file->Failed())
            return Fail(report, job.source + ": could not be read" + Because(file->Error()));
        file->Close();
    }
    if (!sink.Commit())
        return Fail(report, dest + ": could not be written" + Because(sink.Error()));
    return true;
}

bool ConvertStandardInput(const HeightmapJob& job, ConversionReport& report) {
    SourceBytes source;
    std::string error;
    if (job.dest.empty())
        return Fail(report, "'': could not be created" + Because(system::FileError::NotFound));
    if (!ReadStandardInput(source, error)) return Fail(report, "standard input: " + error);
    if (job.dest != "-" && IsFolder(job.dest)) return Fail(report, job.dest + ": is a directory");
    ConversionPlan plan;
    if (!PlanConversion(static_cast<std::int64_t>(source.size), job, plan, report)) return false;
    MemorySampleRows samples(source.Data(), plan.layout);
    return PrepareLevels(samples, job, plan, report) &&
           WriteDestination(samples, job, plan, nullptr, report);
}

}  // namespace

bool ConvertHeightmap(const HeightmapJob& job, ConversionReport& report) {
    if (job.source == "-") return ConvertStandardInput(job, report);
    // The file is read a few rows at a time, never whole.
    FileSampleRows file;
    std::string error;
    if (job.dest.empty())
        return Fail(report, "'': could not be created" + Because(system::FileError::NotFound));
    if (!file.Open(job.source, error))
        return Fail(report, SourceNameForText(job.source) + ": " + error);
    if (job.dest != "-" && IsFolder(job.dest)) return Fail(report, job.dest + ": is a directory");
    // Every check comes before the destination is touched.
    ConversionPlan plan;
    if (!PlanConversion(file.Size(), job, plan, report)) return false;
    // Normalizing looks at the whole map first.
    const std::int64_t first = job.normalize ? 0 : plan.crop.y;
    const std::int64_t last =
        job.normalize ? plan.layout.height - 1 : std::int64_t{plan.crop.y} + plan.crop.height - 1;
    // The replacement holds DEST exclusively from its start, so a source
    // that is DEST (under any spelling: the file opened is compared with the
    // one DEST leads to) is read first, the rows it needs at once, and closed.
    bool sourceIsDest = false;
    if (!file.SameFileAs(job.dest, sourceIsDest))
        return Fail(report, DestNameForText(job.dest) + ": could not be examined" +
                                Because(system::Files().LastError()));
    if (!file.Start(plan.layout, first, last, sourceIsDest))
        return Fail(report, job.source + ": not enough memory to read it");
    if (sourceIsDest) file.Row(first);
    if (!PrepareLevels(file, job, plan, report)) return false;
    if (file.Failed())
        return Fail(report, job.source + ": could not be read" + Because(file.Error()));
    if (sourceIsDest) file.Close();
    return WriteDestination(file, job, plan, &file, report);
}

}  // namespace heightconv
