// raw2tga's command line: options, which come before the names, then SOURCE
// DEST WIDTH HEIGHT.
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
    HeightmapJob job;
};

// False for wrong use, with its one line (no program name) in `error`.
bool ParseRaw2TgaArguments(int argc, const char* const* argv, Raw2TgaArguments& arguments,
                           std::string& error);

// What --help prints.
const char* Raw2TgaUsage();

}  // namespace heightconv
