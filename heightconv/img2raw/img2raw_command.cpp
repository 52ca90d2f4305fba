/*
 * Runs one img2raw command from arguments to exit status. Parsing comes first, then the requests
 * that only print, then the terminal check, and only after that the conversion, so wrong use never
 * reaches ConvertImageToRaw. Errors and warnings go to standard error, which keeps standard output
 * free for the samples when DEST is '-'.
 */
#include "heightconv/img2raw/img2raw_command.h"

#include <cstdio>
#include <string>

#include "heightconv/convert/image_to_raw.h"
#include "heightconv/img2raw/img2raw_options.h"
#include "heightconv/system/terminal.h"

namespace heightconv {
namespace {

constexpr int kConversionFailed = 1;
constexpr int kBadArguments = 2;

int WrongUse(const std::string& line) {
    std::fprintf(stderr, "%s\nTry 'img2raw --help'\n", line.c_str());
    return kBadArguments;
}

void Say(const std::string& text) { std::fprintf(stderr, "img2raw: %s\n", text.c_str()); }

}  // namespace

int RunImg2Raw(int argc, char** argv) {
    Img2RawArguments arguments;
    std::string error;
    if (!ParseImg2RawArguments(argc, argv, arguments, error)) {
        // A usage line is printed as it stands; other errors get the program's name, as in
        // "img2raw: --depth takes 8 or 16, not '9'".
        const bool usage = error.rfind("Usage:", 0) == 0;
        return WrongUse(usage ? error : "img2raw: " + error);
    }
    if (arguments.version) {
        std::puts("img2raw " IMG2RAW_VERSION);
        return 0;
    }
    if (arguments.help) {
        std::fputs(Img2RawUsage(), stdout);
        return 0;
    }
    const ImageToRawJob& job = arguments.job;
    // Samples on a terminal are noise and may upset it, as compressors know.
    if (job.dest == "-" && !arguments.force && system::StandardOutputIsTerminal()) {
        Say("standard output is a terminal: no RAW is written there (--force writes it)");
        return kConversionFailed;
    }
    ConversionReport report;
    const bool converted = ConvertImageToRaw(job, report);
    // Warnings are printed whether or not the conversion succeeded, and before its error.
    for (const std::string& warning : report.warnings) Say(warning);
    if (converted) return 0;
    Say(report.error);
    return kConversionFailed;
}

}  // namespace heightconv
