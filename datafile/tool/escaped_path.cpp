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

void PrintEscapedPath(const char* path) {
    for (const char* c = path; *c != '\0'; ++c) {
        char letter = EscapeLetter(*c);
        if (letter != 0) std::putchar('\\');
        std::putchar(letter != 0 ? letter : *c);
    }
}

}  // namespace datafile::tool
