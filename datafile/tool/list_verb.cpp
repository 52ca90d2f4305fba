// datafile list: one line per file of an archive, its path and stored length.
#include <cstdio>

#include "datafile/archive_file.h"
#include "datafile/archive_listing.h"
#include "datafile/tool/mounting.h"
#include "datafile/tool/verb.h"

namespace datafile::tool {

int RunList(std::span<char* const> args) {
    if (args.size() != 1 || (args[0][0] == '-' && args[0][1] != '\0')) {
        std::fputs(
            args.size() == 1 ? "datafile list: no options\n" : "datafile list: one ARCHIVE only\n",
            stderr);
        return kExitUsage;
    }
    const char* path = args[0];
    ArchiveFile archive;
    ArchiveOpenFailure failure;
    if (!archive.Open(path, &failure)) {
        ReportArchiveOpenFailure("list", path, failure);
        return kExitFailed;
    }
    bool whole = ListArchiveFiles(archive, [](const char* file, std::uint32_t length) {
        std::printf("%s\t%lu\n", file, static_cast<unsigned long>(length));
    });
    bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written) std::fputs("datafile: cannot write standard output\n", stderr);
    if (!whole) std::fprintf(stderr, "datafile list: '%s' is damaged\n", path);
    return whole && written ? kExitOk : kExitFailed;
}

}  // namespace datafile::tool
