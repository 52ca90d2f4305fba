#include "heightconv/raw2tga/raw2tga_command.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "heightconv/convert/heightmap_conversion.h"
#include "heightconv/convert/raw_to_tga.h"
#include "heightconv/convert/sample_layout.h"
#include "heightconv/raw2tga/raw2tga_options.h"
#include "heightconv/system/file_services.h"
#include "heightconv/system/scoped_handles.h"
#include "heightconv/system/terminal.h"

namespace heightconv {
namespace {

constexpr int kConversionFailed = 1;
constexpr int kBadArguments = 2;

int WrongUse(const std::string& line) {
    std::fprintf(stderr, "%s\nTry 'raw2tga --help'\n", line.c_str());
    return kBadArguments;
}

void Warn(const std::string& text) { std::fprintf(stderr, "raw2tga: %s\n", text.c_str()); }

// What a source that is no square would be read as, before the plain
// conversion reads it; nothing for a square or a source it cannot measure.
void WarnOfSquareSource(const std::string& name) {
    system::PathKind kind = system::PathKind::Missing;
    if (!system::Files().Examine(name.c_str(), &kind) || kind != system::PathKind::File) return;
    system::ScopedFile file;
    std::uint32_t size = 0;
    if (!file.Open(name.c_str(), system::Access::Read, system::Share::Read,
                   system::Disposition::OpenExisting) ||
        !system::Files().Size(file.Get(), &size) ||
        size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return;
    file.Close();
    SampleLayout layout;
    std::string warning;
    std::string ignored;
    if (LocateSamples(static_cast<std::int64_t>(size), SourceDescription{}, layout, warning,
                      ignored) &&
        !warning.empty())
        Warn(name + ": " + warning);
}

int RunConversion(const HeightmapJob& job) {
    ConversionReport report;
    const bool converted = ConvertHeightmap(job, report);
    for (const std::string& warning : report.warnings) Warn(warning);
    if (converted) return 0;
    Warn(report.error);
    return kConversionFailed;
}

}  // namespace

int RunRaw2Tga(int argc, char** argv) {
    Raw2TgaArguments arguments;
    std::string error;
    if (!ParseRaw2TgaArguments(argc, argv, arguments, error)) {
        const bool usage = error.rfind("Usage:", 0) == 0;
        return WrongUse(usage ? error : "raw2tga: " + error);
    }
    if (arguments.version) {
        std::puts("raw2tga " RAW2TGA_VERSION);
        return 0;
    }
    if (arguments.help) {
        std::fputs(Raw2TgaUsage(), stdout);
        return 0;
    }
    HeightmapJob& job = arguments.job;
    Raw2TgaRoute route = Raw2TgaRoute::kPlainRoutine;
    if (!PlanRaw2Tga(arguments, route, error)) return WrongUse("raw2tga: " + error);
    // An image on a terminal is noise and may upset it, as compressors know.
    if (job.dest == "-" && !arguments.force && system::StandardOutputIsTerminal()) {
        Warn("standard output is a terminal: no image is written there (--force writes it)");
        return kConversionFailed;
    }
    if (route == Raw2TgaRoute::kPipeline) return RunConversion(job);
    WarnOfSquareSource(job.source);
    if (!ConvertRawToTga(job.source.c_str(), job.dest.c_str(), job.crop.width, job.crop.height)) {
        std::fprintf(stderr, "%s\n", g_lastError.c_str());
        return kConversionFailed;
    }
    return 0;
}

}  // namespace heightconv
