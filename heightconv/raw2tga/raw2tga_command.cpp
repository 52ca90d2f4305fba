#include "heightconv/raw2tga/raw2tga_command.h"

#include <cstdio>
#include <string>

#include "heightconv/convert/heightmap_conversion.h"
#include "heightconv/convert/raw_to_tga.h"
#include "heightconv/raw2tga/raw2tga_options.h"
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

// The four-argument form's texts stand alone, as ORLIVAN shows them; its
// warnings name the program, as every other line does.
int RunConversion(const HeightmapJob& job) {
    ConversionReport report;
    const bool converted = ConvertHeightmap(job, report);
    for (const std::string& warning : report.warnings) Warn(warning);
    if (converted) return 0;
    if (job.plainForm) {
        std::fprintf(stderr, "%s\n", report.error.c_str());
    } else {
        Warn(report.error);
    }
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
        // The version, the copyright and the licence, as GNU tools print them.
        std::fputs("raw2tga " RAW2TGA_VERSION
                   "\n"
                   "Copyright (C) 2026 the Level tools developers.\n"
                   "All rights reserved.\n",
                   stdout);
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
    if (route == Raw2TgaRoute::kPlainRoutine)
        return RunConversion(PlainTgaJob(job.source, job.dest, job.crop.width, job.crop.height));
    return RunConversion(job);
}

}  // namespace heightconv
