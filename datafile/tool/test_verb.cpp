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
#include "datafile/tool/archive_streams.h"
#include "datafile/tool/layer_options.h"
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

const VerbGrammar kTestGrammar{"test", {}, "ARCHIVE"};

int RunTest(std::span<char* const> args) {
    ParsedCall parsed;
    int status = kExitOk;
    if (!ParseVerbCall(kTestGrammar, args, &parsed, &status)) return status;
    const char* path = nullptr;
    if (!TakeOneOperand("test", "ARCHIVE", parsed, &path)) return kExitUsage;
    ArchiveSource source;  // before the archive, which it may hold
    ArchiveFile archive;
    ArchiveOpenFailure failure;
    if (!source.Open(archive, path, &failure)) {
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
