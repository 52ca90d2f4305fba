#include "datafile/tool/escaped_path.h"

#include <cstdio>

namespace datafile::tool {
namespace {

// The letter that stands for `c` after a backslash, or 0 for a byte printed
// as it is.
char EscapeLetter(char c) {
    switch (c) {
        case '\t':
            return 't';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\\':
            return '\\';
        default:
            return 0;
    }
}

}  // namespace

void PrintEscapedPath(const char* path, std::FILE* out) {
    for (const char* c = path; *c != '\0'; ++c) {
        char letter = EscapeLetter(*c);
        if (letter != 0) std::fputc('\\', out);
        std::fputc(letter != 0 ? letter : *c, out);
    }
}

}  // namespace datafile::tool
