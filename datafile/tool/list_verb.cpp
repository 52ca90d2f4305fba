// datafile list: one line per file of an archive, its path and stored length.
#include <cstdio>
#include <cstring>

#include "datafile/archive_file.h"
#include "datafile/archive_listing.h"
#include "datafile/tool/mounting.h"
#include "datafile/tool/verb.h"

namespace datafile::tool {

namespace {

// The letter that stands for `c` after a backslash, or 0 for a byte printed
// as it is: escaping tab, line ends and backslash keeps every file on one
// line of two tab-separated fields, whatever bytes its name holds.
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

void PrintListLine(const char* path, std::uint32_t length) {
    for (const char* c = path; *c != '\0'; ++c) {
        char letter = EscapeLetter(*c);
        if (letter != 0) std::putchar('\\');
        std::putchar(letter != 0 ? letter : *c);
    }
    std::printf("\t%lu\n", static_cast<unsigned long>(length));
}

}  // namespace

int RunList(std::span<char* const> args) {
    if (!args.empty() && std::strcmp(args[0], "--") == 0) {
        args = args.subspan(1);
    } else if (args.size() == 1 && args[0][0] == '-' && args[0][1] != '\0') {
        std::fputs("datafile list: no options\n", stderr);
        return kExitUsage;
    }
    if (args.size() != 1) {
        std::fputs("datafile list: one ARCHIVE only\n", stderr);
        return kExitUsage;
    }
    const char* path = args[0];
    ArchiveFile archive;
    ArchiveOpenFailure failure;
    if (!archive.Open(path, &failure)) {
        ReportArchiveOpenFailure("list", path, failure);
        return kExitFailed;
    }
    bool whole = ListArchiveFiles(archive, PrintListLine);
    bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written) std::fputs("datafile: cannot write standard output\n", stderr);
    if (!whole) std::fprintf(stderr, "datafile list: '%s' is damaged\n", path);
    return whole && written ? kExitOk : kExitFailed;
}

}  // namespace datafile::tool
