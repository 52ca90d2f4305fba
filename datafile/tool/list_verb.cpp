// datafile list: one line per file of an archive, its path and stored length;
// with --long also its content length and flags, and with --null the same as
// NUL-terminated records for scripts.
#include <cstdio>
#include <cstring>

#include "datafile/archive_entry_content.h"
#include "datafile/archive_file.h"
#include "datafile/archive_listing.h"
#include "datafile/archive_walk.h"
#include "datafile/image_memory.h"
#include "datafile/tool/archive_streams.h"
#include "datafile/tool/escaped_path.h"
#include "datafile/tool/layer_options.h"
#include "datafile/tool/mounting.h"
#include "datafile/tool/verb.h"

namespace datafile::tool {

namespace {

void PrintListLine(const char* path, std::uint32_t length) {
    PrintEscapedPath(path);
    std::printf("\t%lu\n", static_cast<unsigned long>(length));
}

// The long forms: stored length, content length, flags and path.
class LongLister final : public ArchiveWalkVisitor {
  public:
    LongLister(const ArchiveFile& archive, bool null) : archive_(archive), null_(null) {}

    void File(const ArchiveWalkEntry& entry) override {
        std::uint32_t content = 0;
        char contentText[16] = "-";
        if (DeclaredContentLength(archive_, entry, &content)) {
            std::snprintf(contentText, sizeof contentText, "%lu",
                          static_cast<unsigned long>(content));
        }
        // s: scrambled, c: compressed (the archive's transforms, for every
        // file); the entry's own flag byte follows when it has bits set.
        char flags[16] = "-";
        int at = 0;
        if (archive_.archiveFlags & DF_SCRAMBLED) flags[at++] = 's';
        if (archive_.archiveFlags & DF_COMPRESSED) flags[at++] = 'c';
        if (at > 0) flags[at] = '\0';
        if (entry.flags != 0) {
            std::snprintf(flags + (at > 0 ? at : 1), sizeof flags - 2, "+%02x",
                          static_cast<unsigned>(entry.flags));
        }
        if (null_) {
            std::printf("%lu\t%s\t%s\t%s", static_cast<unsigned long>(entry.value), contentText,
                        flags, entry.path);
            std::putchar('\0');
            return;
        }
        std::printf("%10lu %10s %-5s ", static_cast<unsigned long>(entry.value), contentText,
                    flags);
        PrintListLine(entry.path);
    }

  private:
    static void PrintListLine(const char* path) {
        PrintEscapedPath(path);
        std::putchar('\n');
    }

    const ArchiveFile& archive_;
    bool null_;
};

enum ListOption { kLongOption = kFirstVerbOption, kNullOption };
constexpr OptionSpec kListOptions[] = {
    {kLongOption, "long", 'l', nullptr},
    {kNullOption, "null", 0, nullptr},
};

}  // namespace

const VerbGrammar kListGrammar{"list", kListOptions, "ARCHIVE"};

int RunList(std::span<char* const> args) {
    ParsedCall parsed;
    int status = kExitOk;
    if (!ParseVerbCall(kListGrammar, args, &parsed, &status)) return status;
    bool longForm = false;
    bool null = false;
    for (const GivenOption& option : parsed.options) {
        longForm = longForm || option.id == kLongOption;
        null = null || option.id == kNullOption;
    }
    const char* path = nullptr;
    if (!TakeOneOperand("list", "ARCHIVE", parsed, &path)) return kExitUsage;
    ArchiveSource source;  // before the archive, which it may hold
    ArchiveFile archive;
    ArchiveOpenFailure failure;
    if (!source.Open(archive, path, &failure)) {
        ReportArchiveOpenFailure("list", path, failure);
        return failure.problem == ArchiveOpenProblem::NoMemory ? kExitUnchecked : kExitFailed;
    }
    bool whole = false;
    unsigned long failedBefore = FailedAllocations();
    if (longForm || null) {
        LongLister lister(archive, null);
        whole = WalkArchive(archive, lister, /*goOn=*/false);
    } else {
        whole = ListArchiveFiles(archive, PrintListLine);
    }
    bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written) std::fputs("datafile: cannot write standard output\n", stderr);
    // A directory that memory did not suffice for is no damage.
    if (!whole && FailedAllocations() != failedBefore) {
        std::fprintf(stderr, "datafile list: '%s' cannot be listed whole: out of memory\n", path);
        return kExitUnchecked;
    }
    if (!whole) std::fprintf(stderr, "datafile list: '%s' is damaged\n", path);
    return whole && written ? kExitOk : kExitFailed;
}

}  // namespace datafile::tool
