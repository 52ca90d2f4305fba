#include "heightconv/app/information_options.h"

#include <cstring>

namespace heightconv {

bool AnswerInformationOption(int argc, char** argv, std::FILE* out) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("orlivan " ORLIVAN_VERSION "\n", out);
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(
                "Usage: orlivan [FILE]\n"
                "Turns a RAW heightmap into a grayscale TGA image in a dialog.\n"
                "FILE, a path or a file: URI, is taken as the source as if Browse had\n"
                "picked it.\n"
                "\n"
                "  --help     show this help and exit\n"
                "  --version  show the version and exit\n",
                out);
            return true;
        }
    }
    return false;
}

}  // namespace heightconv
