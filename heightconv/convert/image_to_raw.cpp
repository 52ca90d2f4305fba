/*
 * Decodes a grayscale image row by row and writes its samples as RAW, after an optional run of
 * zero bytes. StartReading identifies the image and reads its header, then WriteRawImage pulls
 * each row from the reader, converts its depth and byte order and hands it to the sink.
 * ConvertImageBytesToRaw joins the two over memory; ConvertImageToRaw first chooses a ByteSource
 * (the file, piped input, or a copy of the file when it is also the destination). The destination
 * is committed only after the reader's Finish and the check for read errors have passed.
 */
#include "heightconv/convert/image_to_raw.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "heightconv/convert/aligned_buffer.h"
#include "heightconv/convert/byte_source.h"
#include "heightconv/convert/gray_image_readers.h"
#include "heightconv/convert/replacing_output.h"
#include "heightconv/convert/source_bytes.h"
#include "heightconv/system/file_services.h"

namespace heightconv {
namespace {

constexpr std::size_t kZeroBlock = std::size_t{1} << 16;

bool Fail(ConversionReport& report, const std::string& text) {
    report.error = text;
    return false;
}

// The image's reader, its header read and checked.
bool StartReading(ByteReader& bytes, const ImageToRawJob& job,
                  std::unique_ptr<GrayImageReader>& reader, GrayImageInfo& info,
                  ConversionReport& report) {
    const std::string source = SourceNameForText(job.source);
    if (!bytes.Ready()) return Fail(report, source + ": not enough memory to read it");
    // Only a starting value; IdentifyGrayImage sets the type that is used.
    GrayImageType type = GrayImageType::kPng;
    std::string error;
    if (!IdentifyGrayImage(bytes, job.source, type, error))
        return Fail(report, source + ": " + error);
    reader = MakeGrayImageReader(type, bytes);
    if (!reader) return Fail(report, source + ": out of memory");
    if (!reader->Start(info)) return Fail(report, source + ": " + reader->Error());
    return true;
}

// Rows reach the sink before the end of the image has been checked, so after a false return its
// content must be dropped, not committed.
bool WriteRawImage(GrayImageReader& reader, const GrayImageInfo& info, const ImageToRawJob& job,
                   ImageSink& sink, ConversionReport& report) {
    const std::string source = SourceNameForText(job.source);
    const int depth = job.depth == 0 ? info.depth : job.depth;
    const std::size_t width = static_cast<std::size_t>(info.width);
    const std::size_t outBytes = static_cast<std::size_t>(depth / 8);
    // Keeps width * outBytes, at most two bytes a sample, from wrapping where size_t is narrow.
    if (width > std::numeric_limits<std::size_t>::max() / 8)
        return Fail(report, source + ": out of memory");
    const std::unique_ptr<std::uint16_t[]> samples(new (std::nothrow) std::uint16_t[width]);
    const std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[width * outBytes]);
    if (!samples || !out) return Fail(report, source + ": out of memory");

    if (job.header > 0) {
        static const unsigned char kZeros[kZeroBlock] = {};
        // A header of 100000 bytes goes out as pieces of 65536 and 34464, so its length costs no
        // memory.
        for (std::uint64_t left = job.header; left > 0;) {
            const std::size_t piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, kZeroBlock));
            sink.Write(kZeros, piece);
            left -= piece;
        }
    }
    for (std::int32_t y = 0; y < info.height; ++y) {
        if (!reader.NextRow(samples.get())) return Fail(report, source + ": " + reader.Error());
        unsigned char* at = out.get();
        if (depth == 8) {
            for (std::size_t x = 0; x < width; ++x)
                at[x] = static_cast<unsigned char>(RawLevel(samples[x], info.depth, 8));
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint32_t v = RawLevel(samples[x], info.depth, 16);
                // The low byte goes second in big-endian order: 0x1234 is written as 12 34, or as
                // 34 12 in little-endian.
                at[2 * x + (job.bigEndian ? 1 : 0)] = static_cast<unsigned char>(v);
                at[2 * x + (job.bigEndian ? 0 : 1)] = static_cast<unsigned char>(v >> 8);
            }
        }
        sink.Write(at, width * outBytes);
    }
    // The image's closing checks can still fail after its last row, so this must pass before
    // anyone commits the sink.
    if (!reader.Finish()) return Fail(report, source + ": " + reader.Error());
    std::int64_t x = 0;
    std::int64_t y = 0;
    // Asked once all rows have been read, as a pixel that is not opaque may be in the last of
    // them.
    if (reader.Transparent(x, y))
        report.warnings.push_back(source + ": has pixels that are not opaque (the first at " +
                                  std::to_string(x) + "," + std::to_string(y) +
                                  "): alpha carries no height, their gray levels are kept");
    return true;
}

}  // namespace

bool ConvertImageBytesToRaw(const unsigned char* bytes, std::size_t size, const ImageToRawJob& job,
                            ImageSink& sink, ConversionReport& report) {
    MemoryByteSource source(bytes, size);
    ByteReader reader(source);
    std::unique_ptr<GrayImageReader> image;
    GrayImageInfo info;
    return StartReading(reader, job, image, info, report) &&
           WriteRawImage(*image, info, job, sink, report);
}

bool ConvertImageToRaw(const ImageToRawJob& job, ConversionReport& report) {
    const std::string dest = DestNameForText(job.dest);
    if (job.dest.empty())
        return Fail(report, dest + ": could not be created" + Because(system::FileError::NotFound));
    // These owners are declared ahead of the ByteReader that reads through them, so they are
    // destroyed after it.
    SourceBytes piped;
    FileByteSource file;
    AlignedBuffer whole{nullptr, AlignedBufferDeleter{std::align_val_t{kPageBytes}}};
    std::unique_ptr<MemoryByteSource> memory;
    ByteSource* source = &file;
    std::string error;
    if (job.source == "-") {
        if (!ReadStandardInput(piped, error)) return Fail(report, "standard input: " + error);
        // If this allocation fails, `source` becomes null, which the check ahead of the ByteReader
        // reports for both places that allocate one.
        memory.reset(new (std::nothrow) MemoryByteSource(piped.Data(), piped.size));
        source = memory.get();
    } else {
        if (!file.Open(job.source, error))
            return Fail(report, SourceNameForText(job.source) + ": " + error);
    }
    if (job.dest != "-" && IsFolderDestination(job.dest.c_str()))
        return Fail(report, job.dest + ": is a directory");
    if (source == &file) {
        // The replacement holds DEST exclusively from its start, so a source
        // that is DEST (under any spelling: the file opened is compared with
        // the one DEST leads to) is read whole first and closed.
        bool same = false;
        if (!LeadsToOpenedFile(file.Handle(), job.dest.c_str(), same))
            return Fail(report,
                        dest + ": could not be examined" + Because(system::Files().LastError()));
        if (same) {
            const std::size_t size = static_cast<std::size_t>(file.Size());
            // At least one byte is asked for, even for an empty file, so that null can only mean
            // that memory ran out.
            whole = AllocateAlignedBuffer(std::max<std::size_t>(size, 1));
            if (!whole) return Fail(report, job.source + ": not enough memory to read it");
            std::size_t got = 0;
            // A short count is an error too: the file may have shrunk since its size was taken.
            if (!file.ReadAt(0, reinterpret_cast<unsigned char*>(whole.get()), size, got) ||
                got != size)
                return Fail(report, job.source + ": could not be read" + Because(file.Error()));
            // Closed before sink.Open, which needs the same file for itself.
            file.Close();
            memory.reset(new (std::nothrow) MemoryByteSource(
                reinterpret_cast<const unsigned char*>(whole.get()), size));
            source = memory.get();
        }
    }
    if (source == nullptr) return Fail(report, SourceNameForText(job.source) + ": out of memory");
    ByteReader bytes(*source);
    std::unique_ptr<GrayImageReader> reader;
    GrayImageInfo info;
    // Every check of the header comes before the destination is touched.
    if (!StartReading(bytes, job, reader, info, report)) return false;
    OutputSink sink;
    if (!sink.Open(job.dest))
        return Fail(report, dest + ": could not be created" + Because(sink.Error()));
    if (!WriteRawImage(*reader, info, job, sink, report)) return false;
    // The sink is not committed if a read failed, even where the image reader itself ended without
    // an error.
    if (bytes.Failed())
        return Fail(report, job.source + ": could not be read" + Because(bytes.Error()));
    // Also reached when the file was never opened (standard input) or is closed already, so Close
    // has to bear both.
    file.Close();
    if (!sink.Commit())
        return Fail(report, dest + ": could not be written" + Because(sink.Error()));
    return true;
}

}  // namespace heightconv
