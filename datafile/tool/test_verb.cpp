// datafile test: reads every file of an archive with its envelope and checks
// every directory, reporting each damaged entry by name. Exit status 0 only
// when all of it is whole; nothing is printed then.
#include <cstdio>
#include <cstring>
#include <string>

#include "datafile/archive_entry_content.h"
#include "datafile/archive_file.h"
#include "datafile/archive_walk.h"
#include "datafile/image_memory.h"
#include "datafile/tool/mounting.h"
#include "datafile/tool/verb.h"

namespace datafile::tool {
namespace {

class Tester final : public ArchiveWalkVisitor {
  public:
    Tester(ArchiveFile& archive, const char* path) : archive_(archive), path_(path) {}

    void File(const ArchiveWalkEntry& entry) override {
        std::uint8_t* content = nullptr;
        std::uint32_t length = 0;
        EntryContentProblem problem;
        if (ReadArchiveEntryContent(archive_, entry, &content, &length, &problem)) {
            FreeBytes(content);
            return;
        }
        Report(entry.path, DescribeEntryContentProblem(problem));
    }

    void Damaged(const std::string& path, const char* what) override {
        if (path.empty()) {
            std::fprintf(stderr, "datafile test: '%s': its root directory is damaged\n", path_);
            ++damaged;
            return;
        }
        Report(path.c_str(), what);
    }

    int damaged = 0;

  private:
    void Report(const char* entry, const char* what) {
        std::fprintf(stderr, "datafile test: '%s': '%s' %s\n", path_, entry, what);
        ++damaged;
    }

    ArchiveFile& archive_;
    const char* path_;
};

}  // namespace

int RunTest(std::span<char* const> args) {
    if (!args.empty() && std::strcmp(args[0], "--") == 0) {
        args = args.subspan(1);
    } else if (args.size() == 1 && args[0][0] == '-' && args[0][1] != '\0') {
        std::fprintf(stderr, "datafile test: unknown option '%s'\n", args[0]);
        return kExitUsage;
    }
    if (args.size() != 1) {
        std::fputs("datafile test: one ARCHIVE only\n", stderr);
        return kExitUsage;
    }
    const char* path = args[0];
    ArchiveFile archive;
    ArchiveOpenFailure failure;
    if (!archive.Open(path, &failure)) {
        ReportArchiveOpenFailure("test", path, failure);
        return kExitFailed;
    }
    Tester tester(archive, path);
    bool whole = WalkArchive(archive, tester, /*goOn=*/true) && tester.damaged == 0;
    if (!whole) {
        std::fprintf(stderr, "datafile test: '%s' is damaged: %d damaged %s\n", path,
                     tester.damaged, tester.damaged == 1 ? "entry" : "entries");
    }
    return whole ? kExitOk : kExitFailed;
}

}  // namespace datafile::tool
