// raw2tga's command line: SOURCE DEST WIDTH HEIGHT and options, anywhere
// among the names in the grammar of heightconv/tool/option_table.h (with
// options WIDTH HEIGHT may be left out: the crop is then the whole map).
#pragma once

#include <cstdint>
#include <string>

#include "heightconv/convert/heightmap_conversion.h"

namespace heightconv {

struct Raw2TgaArguments {
    bool help = false;
    bool version = false;
    // Any option given: without one the command is the plain square
    // conversion it has always been.
    bool anyOption = false;
    bool hasFormat = false;
    // --force: an image goes to standard output even when it is a terminal.
    bool force = false;
    HeightmapJob job;
};

// False for wrong use, with its one line (no program name) in `error`.
bool ParseRaw2TgaArguments(int argc, const char* const* argv, Raw2TgaArguments& arguments,
                           std::string& error);

// How the program converts what the arguments ask for, both through
// ConvertHeightmap: the four-argument form's job (PlainTgaJob, with its own
// texts), or the job as the options describe it.
enum class Raw2TgaRoute { kPlainRoutine, kPipeline };

// Settles the image type of the job (--format wins over DEST's extension; the
// plain form gives any name but .pgm and .png a TGA, as it always has) and
// the route. False for wrong use (an unknown extension with options), with
// its line in `error`. RunRaw2Tga and the options fuzzer both call it.
bool PlanRaw2Tga(Raw2TgaArguments& arguments, Raw2TgaRoute& route, std::string& error);

// What --help prints.
const char* Raw2TgaUsage();

}  // namespace heightconv
