/*
 * Turns raw samples into an image in three steps that share one ConversionPlan: PlanConversion
 * locates the samples and settles the crop, PrepareLevels builds the level scale, and
 * WritePlannedImage runs the encoder on both. ConvertHeightmapBytes runs the steps on memory;
 * ConvertHeightmap adds the source, the checks on names and the destination around them. The order
 * matters, since rows are scaled through plan.scale and the destination should stay untouched
 * until the checks are done. Read and write errors are collected by the file and the sink, so they
 * are asked for after the rows have passed, before and at Commit.
 */
#include "heightconv/convert/heightmap_conversion.h"

#include <algorithm>
#include <limits>

#include "heightconv/convert/image_sink.h"
#include "heightconv/convert/replacing_output.h"
#include "heightconv/convert/sample_rows.h"
#include "heightconv/convert/source_bytes.h"
#include "heightconv/system/file_services.h"

namespace heightconv {
namespace {

// A TGA header stores width and height in 16 bits each.
constexpr std::int32_t kTgaLargestSide = 0xFFFF;

// Where a conversion fails, for the four-argument form's fixed texts.
enum class Failure {
    kOpenSource,
    kSourceTooLarge,
    kReadSource,
    kSize,
    kCreateDest,
    kMemory,
    kWriteDest,
};

const char* PlainText(Failure failure) {
    switch (failure) {
        case Failure::kOpenSource:
            return "Error! Could not open source file";
        case Failure::kSourceTooLarge:
            return "Error! Source file is too large (2 GiB or more)";
        case Failure::kReadSource:
            return "Error! Could not read source file";
        case Failure::kSize:
            return "Error! Illegal destination size. Size cannot be larger than the original.";
        case Failure::kCreateDest:
            return "Error! Could not create output file";
        case Failure::kMemory:
            return "Error! Not enough memory to read the source file";
        case Failure::kWriteDest:
            // Leaves the switch for the last return, so that the function ends in a text on every
            // path.
            break;
    }
    return "Error! Could not write output file";
}

// The four-argument form says `failure`'s fixed text; every other job the
// line `named`.
bool Fail(ConversionReport& report, const HeightmapJob& job, Failure failure,
          const std::string& named, system::FileError cause = system::FileError::None) {
    report.error = job.plainForm ? PlainText(failure) : named;
    report.cause = cause;
    // Always false, so that a caller can report and leave in one statement.
    return false;
}

std::string Size(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The sums are made in 64 bits because x and width can each be near the 32-bit limit. On a map
// 1025 wide, x 1000 with width 25 just fits (1025 <= 1025) and width 26 does not.
bool CropFits(const Crop& crop, const SampleLayout& layout) {
    return crop.width >= 1 && crop.height >= 1 && crop.x >= 0 && crop.y >= 0 &&
           std::int64_t{crop.x} + crop.width <= layout.width &&
           std::int64_t{crop.y} + crop.height <= layout.height;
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

// Works from the size and the description alone and reads no sample. After a false return the plan
// may be half filled and must not be used.
bool PlanConversion(std::int64_t size, const HeightmapJob& job, ConversionPlan& plan,
                    ConversionReport& report) {
    const std::string source = SourceNameForText(job.source);
    std::string warning;
    std::string error;
    SampleLayout& layout = plan.layout;
    if (!LocateSamples(size, job.description, layout, warning, error))
        return Fail(report, job, Failure::kSize, source + ": " + error);
    if (!warning.empty()) report.warnings.push_back(source + ": " + warning);

    plan.crop = job.crop;
    Crop& crop = plan.crop;
    if (job.cropToEdges) {
        // An offset past the edge gives no negative size: on a map 1024 wide, x 1000 leaves 24,
        // while x 1100 would leave -76 and becomes 0, which CropFits then refuses.
        crop.width = std::max(0, layout.width - crop.x);
        crop.height = std::max(0, layout.height - crop.y);
    }
    if (!CropFits(crop, layout))
        return Fail(report, job, Failure::kSize,
                    source + ": a " + Size(crop.width, crop.height) + " crop at " +
                        std::to_string(crop.x) + "," + std::to_string(crop.y) +
                        " does not fit its " + Size(layout.width, layout.height) + " samples");
    // Checked on the finished crop and not on the map, so a map 70000 wide can still go to a TGA
    // through a narrower crop.
    if (job.format == ImageFormat::kTga &&
        (crop.width > kTgaLargestSide || crop.height > kTgaLargestSide))
        return Fail(report, job, Failure::kSize,
                    DestNameForText(job.dest) + ": a TGA holds at most 65535 x 65535 pixels, not " +
                        Size(crop.width, crop.height));
    // TGA rows are 8 bits whatever the source holds, so 16-bit samples get scaled down; the other
    // formats keep the source's depth.
    plan.outputDepth = job.format == ImageFormat::kTga ? 8 : layout.bytesPerSample * 8;
    return true;
}

// Needs a plan that PlanConversion has filled. Only normalizing touches the samples here.
bool PrepareLevels(SampleRows& samples, const HeightmapJob& job, ConversionPlan& plan,
                   ConversionReport& report) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    // The range is taken with the map's layout, not the crop, so different crops of one map get
    // the same scale. Without normalizing both ends stay 0 and Prepare sets its own.
    if (job.normalize) SampleRange(samples, plan.layout, low, high);
    if (!plan.scale.Prepare(plan.layout.bytesPerSample * 8, plan.outputDepth, job.normalize, low,
                            high))
        return Fail(report, job, Failure::kMemory,
                    DestNameForText(job.dest) + ": out of memory while converting");
    return true;
}

bool WritePlannedImage(SampleRows& samples, const HeightmapJob& job, const ConversionPlan& plan,
                       ImageSink& sink, ConversionReport& report) {
    // GrayRows keeps references to the samples and to plan.scale, so both have to outlive it.
    const GrayRows rows(samples, plan.layout, plan.crop, plan.scale, plan.outputDepth);
    // A writer's false means memory ran out. ImageSink::Write returns nothing, so a failed write
    // does not show here but when the sink is committed.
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
        return Fail(report, job, Failure::kMemory,
                    DestNameForText(job.dest) + ": out of memory while converting");
    return true;
}

// The sink may already hold part of an image when this returns false, and it is not committed
// here: both are left to the caller.
bool ConvertHeightmapBytes(const unsigned char* bytes, std::size_t size, const HeightmapJob& job,
                           ImageSink& sink, ConversionReport& report) {
    ConversionPlan plan;
    if (!PlanConversion(static_cast<std::int64_t>(size), job, plan, report)) return false;
    MemorySampleRows samples(bytes, plan.layout);
    return PrepareLevels(samples, job, plan, report) &&
           WritePlannedImage(samples, job, plan, sink, report);
}

namespace {

// `file` is the same object as `samples` when the source is a file, passed again so that its read
// errors can be asked for; it is null for standard input, which is already in memory. A return
// before Commit leaves the destination unreplaced.
bool WriteDestination(SampleRows& samples, const HeightmapJob& job, const ConversionPlan& plan,
                      FileSampleRows* file, ConversionReport& report) {
    const std::string dest = DestNameForText(job.dest);
    OutputSink sink;
    if (!sink.Open(job.dest, !job.plainForm))
        return Fail(report, job, Failure::kCreateDest,
                    dest + ": could not be created" + Because(sink.Error()), sink.Error());
    if (!WritePlannedImage(samples, job, plan, sink, report)) return false;
    if (file != nullptr) {
        // A read that fell short wrote zeros: that image is no conversion.
        if (file->Failed())
            return Fail(report, job, Failure::kReadSource,
                        job.source + ": could not be read" + Because(file->Error()), file->Error());
        // Lets go of the source before the destination is replaced. A source that was read first
        // has been closed already, so Close has to bear a second call.
        file->Close();
    }
    if (!sink.Commit())
        return Fail(report, job, Failure::kWriteDest,
                    dest + ": could not be written" + Because(sink.Error()), sink.Error());
    return true;
}

bool NoDestination(const HeightmapJob& job, ConversionReport& report) {
    return Fail(report, job, Failure::kCreateDest,
                "'': could not be created" + Because(system::FileError::NotFound));
}

bool ConvertStandardInput(const HeightmapJob& job, ConversionReport& report) {
    SourceBytes source;
    std::string error;
    // Asked before reading, so that a job without a destination does not wait for its input.
    if (job.dest.empty()) return NoDestination(job, report);
    if (!ReadStandardInput(source, error))
        return Fail(report, job, Failure::kReadSource, "standard input: " + error);
    if (job.dest != "-" && IsFolderDestination(job.dest.c_str()))
        return Fail(report, job, Failure::kCreateDest, job.dest + ": is a directory");
    ConversionPlan plan;
    // The layout is worked out from the total size, which for a pipe is known only once all of it
    // has been read.
    if (!PlanConversion(static_cast<std::int64_t>(source.size), job, plan, report)) return false;
    // Built on the bytes `source` holds, so `source` must live until the image is written.
    MemorySampleRows samples(source.Data(), plan.layout);
    return PrepareLevels(samples, job, plan, report) &&
           WriteDestination(samples, job, plan, nullptr, report);
}

}  // namespace

// The order of the checks decides which error is told when several apply, and it differs between
// the two forms: the four-argument form judges DEST only after the sizes.
bool ConvertHeightmap(const HeightmapJob& job, ConversionReport& report) {
    if (job.source == "-" && !job.plainForm) return ConvertStandardInput(job, report);
    const std::string source = SourceNameForText(job.source);
    // The four-argument form judges the sizes before it looks at DEST.
    if (job.dest.empty() && !job.plainForm) return NoDestination(job, report);
    FileSampleRows file;
    std::string error;
    if (!file.Open(job.source, error)) {
        const system::FileError cause = file.Error();
        // Open can also fail after the file itself was opened; Opened() tells the two apart, so
        // that a file that is there is not reported as one that could not be opened.
        if (!file.Opened())
            return Fail(report, job, Failure::kOpenSource, source + ": " + error, cause);
        if (cause == system::FileError::TooLarge)
            return Fail(report, job, Failure::kSourceTooLarge, source + ": " + error);
        return Fail(report, job, Failure::kReadSource, source + ": " + error, cause);
    }
    // A wrapped 32-bit size would crop the wrong bytes of the file.
    if (job.plainForm && file.Size() > std::numeric_limits<std::int32_t>::max())
        return Fail(report, job, Failure::kSourceTooLarge, source + ": is 2 GiB or larger");
    if (!job.plainForm && job.dest != "-" && IsFolderDestination(job.dest.c_str()))
        return Fail(report, job, Failure::kCreateDest, job.dest + ": is a directory");
    // Every check comes before the destination is touched.
    ConversionPlan plan;
    if (!PlanConversion(file.Size(), job, plan, report)) return false;
    // Told before the source is read, in the order the four-argument form's
    // checks have always had: an empty name and a folder are no file to create.
    if (job.plainForm && (job.dest.empty() || IsFolderDestination(job.dest.c_str())))
        return Fail(report, job, Failure::kCreateDest, job.dest + ": could not be created");
    // The four-argument form reads the whole map first, and so does
    // normalizing; otherwise only the crop's rows, a few at a time.
    const bool wholeMap = job.normalize || job.plainForm;
    // Both ends are inclusive: a crop of 50 rows at y 100 needs rows 100 to 149, a whole map of
    // 1024 rows 0 to 1023.
    const std::int64_t first = wholeMap ? 0 : plan.crop.y;
    const std::int64_t last =
        wholeMap ? plan.layout.height - 1 : std::int64_t{plan.crop.y} + plan.crop.height - 1;
    // The replacement holds DEST exclusively from its start, so a source
    // that is DEST (under any spelling: the file opened is compared with the
    // one DEST leads to) is read first, the rows it needs at once, and
    // closed. The four-argument form always reads it so.
    bool readFirst = job.plainForm;
    // SameFileAs puts its answer in readFirst; its return value only says whether the comparison
    // could be made. The four-argument form skips it, its answer being fixed.
    if (!readFirst && !file.SameFileAs(job.dest, readFirst))
        return Fail(report, job, Failure::kReadSource,
                    DestNameForText(job.dest) + ": could not be examined" +
                        Because(system::Files().LastError()),
                    system::Files().LastError());
    if (!file.Start(plan.layout, first, last, readFirst))
        return Fail(report, job, Failure::kMemory, job.source + ": not enough memory to read it");
    // Called for its effect, not its result: it brings the rows into memory while the file is
    // still open.
    if (readFirst) file.Row(first);
    if (!PrepareLevels(file, job, plan, report)) return false;
    // Catches a failed read, whether from reading first or from normalizing, while the destination
    // is still untouched. Levels taken from such rows would be wrong as well.
    if (file.Failed())
        return Fail(report, job, Failure::kReadSource,
                    job.source + ": could not be read" + Because(file.Error()), file.Error());
    // Has to come before WriteDestination opens DEST, which may be this very file; the rows are
    // served from memory from here on.
    if (readFirst) file.Close();
    return WriteDestination(file, job, plan, &file, report);
}

}  // namespace heightconv
