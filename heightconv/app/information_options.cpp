#include "heightconv/app/information_options.h"

#include <cstring>

namespace heightconv {

bool AnswerInformationOption(int argc, char** argv, std::FILE* out) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], "--version") == 0) {
            // The version, the copyright and the licence, as GNU tools print them.
            std::fputs("orlivan " ORLIVAN_VERSION
                       "\n"
                       "Copyright (C) 2026 the Level tools developers.\n"
                       "All rights reserved.\n",
                       out);
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs("Usage: orlivan [FILE]\n", out);
            std::fputs("  FILE       the RAW heightmap to convert: a path or a file: URI\n", out);
            std::fputs("  --help     show this help and exit\n", out);
            std::fputs("  --version  show the version and exit\n", out);
            // Indented as the rest of the usage: the manual page says it in
            // its own words.
            std::fputs(
                "  The dialog converts the top-left corner of a square 8-bit map;\n"
                "  16-bit, rectangular and headed maps, and PGM or PNG images: raw2tga\n"
                "  (raw2tga --depth 16 --size WIDTHxHEIGHT MAP OUT.png; raw2tga --help)\n",
                out);
            return true;
        }
    }
    return false;
}

}  // namespace heightconv
