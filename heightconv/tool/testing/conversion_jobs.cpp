/*
 * Builds fixed conversion jobs on generated sources and runs them in this process. The reverse
 * jobs take as source a PNG that the forward converter encodes in memory. Nothing here writes a
 * source file: the caller must put a job's bytes where its SOURCE is read from before a run. Both
 * runners start from the words of the job's command line; RunConversion parses them and calls the
 * converter itself to get the error text, while RunProgram hands them to the program's entry point
 * and gets only a status.
 */
#include "heightconv/tool/testing/conversion_jobs.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>

#include "heightconv/convert/heightmap_conversion.h"
#include "heightconv/convert/image_sink.h"
#include "heightconv/convert/image_to_raw.h"
#include "heightconv/convert/raw_to_tga.h"
#include "heightconv/img2raw/img2raw_command.h"
#include "heightconv/img2raw/img2raw_options.h"
#include "heightconv/raw2tga/raw2tga_command.h"
#include "heightconv/raw2tga/raw2tga_options.h"

namespace heightconv::testing {
namespace {

// Samples that differ from row to row and from column to column, and
// deflate little, so that a PNG is about as long as its samples.
std::string Samples(std::size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    std::uint32_t state = seed;
    for (char& byte : bytes) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every run. The
        // byte is bits 16 to 23, because the low bits of such a generator repeat after short
        // periods. Seed 8 makes the first state 238199713 and the first byte 0x32.
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

// The 16-bit PNG raw2tga writes of `map` (`width` x `height`, little-endian).
std::string PngOf(const std::string& map, int width, int height) {
    HeightmapJob job;
    job.source = "map.r16";
    job.dest = "map.png";
    job.description.width = width;
    job.description.height = height;
    job.description.depth = 16;
    job.description.depthGiven = true;
    job.cropToEdges = true;
    job.format = ImageFormat::kPng;
    MemorySink sink;
    ConversionReport report;
    ConvertHeightmapBytes(reinterpret_cast<const unsigned char*>(map.data()), map.size(), job, sink,
                          report);
    return sink.Bytes();
}

std::vector<ConversionJob> MakeJobs() {
    // 1,120,000 bytes, two for each of 800 x 700 samples; the PGM, PNG and reverse jobs all start
    // from them.
    const std::string map16 = Samples(std::size_t{800} * 700 * 2, 16);
    // The crop job's source is a 64-byte header and 1100 x 1000 one-byte samples. Its crop ends
    // exactly at the map's far edges: 20 + 1080 = 1100 and 10 + 990 = 1000.
    return {
        {"plain 8-bit TGA",
         Program::kRaw2Tga,
         "map.raw",
         "out.tga",
         Samples(std::size_t{1024} * 1024 + 7, 8),
         {},
         {"1024", "1000"}},
        {"16-bit PGM",
         Program::kRaw2Tga,
         "map.r16",
         "out.pgm",
         map16,
         {"--size", "800x700", "--depth", "16", "--format", "pgm"},
         {}},
        {"16-bit PNG",
         Program::kRaw2Tga,
         "map.r16",
         "out.png",
         map16,
         {"--size=800x700", "--depth=16", "--format=png"},
         {}},
        {"crop with offset",
         Program::kRaw2Tga,
         "map.raw",
         "out.tga",
         Samples(64 + std::size_t{1100} * 1000, 5),
         {"--size", "1100x1000", "--header", "64", "--offset", "20,10", "--format", "tga"},
         {"1080", "990"}},
        // Named without an image's extension, so that it may be DEST too.
        {"reverse conversion",
         Program::kImg2Raw,
         "map.img",
         "out.r16",
         PngOf(map16, 800, 700),
         {},
         {"--byte-order", "big"}},
    };
}

std::vector<ConversionJob> MakeStreamJobs() {
    const std::string map16 = Samples(std::size_t{800} * 700 * 2, 16);
    return {
        {"PNG between standard streams",
         Program::kRaw2Tga,
         "map.r16",
         "out.png",
         map16,
         {"--size", "800x700", "--depth", "16", "--format", "png"},
         {}},
        {"reverse conversion between standard streams",
         Program::kImg2Raw,
         "map.png",
         "out.r16",
         PngOf(map16, 800, 700),
         {},
         {}},
    };
}

// The pointers borrow the strings' storage, so `words` must outlive the result and stay unchanged.
std::vector<const char*> Pointers(const std::vector<std::string>& words) {
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    return argv;
}

}  // namespace

// The plain TGA job with out.tga as `dest` gives raw2tga map.raw out.tga 1024 1000.
std::vector<std::string> ConversionJob::Words(const std::string& dest) const {
    std::vector<std::string> words = {program == Program::kRaw2Tga ? "raw2tga" : "img2raw"};
    words.insert(words.end(), before.begin(), before.end());
    words.push_back(streams ? "-" : sourceName);
    words.push_back(dest);
    words.insert(words.end(), after.begin(), after.end());
    return words;
}

// The table is built on the first call and kept until the program ends, so references to its jobs
// stay valid.
const std::vector<ConversionJob>& ConversionJobs() {
    static const std::vector<ConversionJob> jobs = MakeJobs();
    return jobs;
}

const std::vector<ConversionJob>& StandardStreamJobs() {
    static const std::vector<ConversionJob> jobs = [] {
        std::vector<ConversionJob> made = MakeStreamJobs();
        // MakeStreamJobs leaves the flag false, and Words needs it to put "-" for SOURCE.
        for (ConversionJob& job : made) job.streams = true;
        return made;
    }();
    return jobs;
}

#ifndef _WIN32
StandardStreamsOn::StandardStreamsOn(const std::string& input, const std::string& output) {
    // Text still buffered for the old standard output must leave before the descriptor moves, or
    // it would land in `output`.
    std::fflush(stdout);
    // The duplicates keep the original streams open while descriptors 0 and 1 stand on the files;
    // the destructor restores from them.
    saved_[0] = ::dup(STDIN_FILENO);
    saved_[1] = ::dup(STDOUT_FILENO);
    // O_CLOEXEC holds for these two descriptors only: dup2 does not copy the flag to the standard
    // ones.
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::close(in);
    ::close(out);
}

StandardStreamsOn::~StandardStreamsOn() {
    ::dup2(saved_[0], STDIN_FILENO);
    ::dup2(saved_[1], STDOUT_FILENO);
    ::close(saved_[0]);
    ::close(saved_[1]);
}

bool StandardStreamsOn::Available() { return true; }
#else
StandardStreamsOn::StandardStreamsOn(const std::string&, const std::string&) {}
StandardStreamsOn::~StandardStreamsOn() = default;
bool StandardStreamsOn::Available() { return false; }
#endif

bool RunConversion(const ConversionJob& job, const std::string& dest, std::string& error) {
    const std::vector<std::string> words = job.Words(dest);
    const std::vector<const char*> argv = Pointers(words);
    const int argc = static_cast<int>(argv.size());
    ConversionReport report;
    bool converted = false;
    if (job.program == Program::kImg2Raw) {
        Img2RawArguments arguments;
        if (!ParseImg2RawArguments(argc, argv.data(), arguments, error)) return false;
        converted = ConvertImageToRaw(arguments.job, report);
    } else {
        Raw2TgaArguments arguments;
        Raw2TgaRoute route = Raw2TgaRoute::kPipeline;
        if (!ParseRaw2TgaArguments(argc, argv.data(), arguments, error) ||
            !PlanRaw2Tga(arguments, route, error))
            return false;
        if (route == Raw2TgaRoute::kPlainRoutine) {
            // The plain routine reports through this global, so a text left by an earlier job must
            // not pass for this one's.
            g_lastError.clear();
            const HeightmapJob& plain = arguments.job;
            if (ConvertRawToTga(plain.source.c_str(), plain.dest.c_str(), plain.crop.width,
                                plain.crop.height))
                return true;
            error = g_lastError;
            return false;
        }
        converted = ConvertHeightmap(arguments.job, report);
    }
    if (!converted) error = report.error;
    return converted;
}

int RunProgram(const ConversionJob& job, const std::string& dest) {
    // The argument pointers are writable, as main's are, and point into this copy, which must live
    // until the entry point returns.
    std::vector<std::string> words = job.Words(dest);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    const int argc = static_cast<int>(argv.size());
    return job.program == Program::kImg2Raw ? RunImg2Raw(argc, argv.data())
                                            : RunRaw2Tga(argc, argv.data());
}

}  // namespace heightconv::testing
