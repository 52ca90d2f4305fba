// img2raw's command line: SOURCE DEST and options, anywhere among the names
// in the grammar of heightconv/tool/option_table.h.
#pragma once

#include <string>

#include "heightconv/convert/image_to_raw.h"

namespace heightconv {

struct Img2RawArguments {
    bool help = false;
    bool version = false;
    // --force: the RAW goes to standard output even when it is a terminal.
    bool force = false;
    ImageToRawJob job;
};

// False for wrong use, with its one line (no program name) in `error`.
bool ParseImg2RawArguments(int argc, const char* const* argv, Img2RawArguments& arguments,
                           std::string& error);

// What --help prints.
const char* Img2RawUsage();

}  // namespace heightconv
