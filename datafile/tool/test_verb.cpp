// datafile test: reads every file of an archive with its envelope and checks
// every directory and every name, reporting each damaged entry by name. Exit
// status 0 only when all of it is whole; nothing is printed then.
//
// Damage is what pack never writes and a lookup cannot use as written: a
// stored number that fails the lookup's checks, a directory whose entry
// count is negative as a signed number (the lookup scans none of it), a name
// that extract refuses (extract_name_rules.h) or with a lower-case letter,
// two names of one directory alike. Memory that runs out is no damage: the
// archive could not be checked, and the verdict says so with a status of
// its own (kExitUnchecked).
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "datafile/archive_entry_content.h"
#include "datafile/archive_file.h"
#include "datafile/archive_format.h"
#include "datafile/archive_walk.h"
#include "datafile/extract_name_rules.h"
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

    void Directory(const ArchiveWalkEntry& entry) override { CheckName(entry); }

    void File(const ArchiveWalkEntry& entry) override {
        CheckName(entry);
        std::uint8_t* content = nullptr;
        std::uint32_t length = 0;
        EntryContentProblem problem;
        bool read = ReadArchiveEntryContent(archive_, entry, &content, &length, &problem);
        MemoryRanOut();
        if (read) {
            FreeBytes(content);
            return;
        }
        if (problem == EntryContentProblem::NoMemory) {
            ++unchecked;
            return;
        }
        Report(entry.path, DescribeEntryContentProblem(problem));
    }

    void Damaged(const std::string& path, const char* what) override {
        // A block that could not be read for want of memory is no damage.
        if (MemoryRanOut()) {
            ++unchecked;
            return;
        }
        if (path.empty()) {
            std::fprintf(stderr, "datafile test: '%s': %s\n", path_, what);
            ++damaged;
            return;
        }
        Report(path.c_str(), what);
    }

    int damaged = 0;
    int unchecked = 0;  // entries or directories that memory did not suffice for

  private:
    // Whether an allocation failed since the last call.
    bool MemoryRanOut() {
        unsigned long now = FailedAllocations();
        bool ran = now != failedAllocations_;
        failedAllocations_ = now;
        return ran;
    }

    void CheckName(const ArchiveWalkEntry& entry) {
        const char* problem =
            StoredNameProblem(entry.name, std::strlen(entry.name), kNativeNameRules);
        if (!problem) {
            std::string key = entry.path;
            for (char& c : key) c = ArchiveUpperCase(c);
            if (!seen_.insert(std::move(key)).second) problem = kDuplicateNameProblem;
        }
        if (problem) Report(entry.path, problem);
    }

    void Report(const char* entry, const char* what) {
        std::fprintf(stderr, "datafile test: '%s': '%s' %s\n", path_, entry, what);
        ++damaged;
    }

    ArchiveFile& archive_;
    const char* path_;
    std::set<std::string> seen_;
    unsigned long failedAllocations_ = FailedAllocations();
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
        return failure.problem == ArchiveOpenProblem::NoMemory ? kExitUnchecked : kExitFailed;
    }
    Tester tester(archive, path);
    WalkArchive(archive, tester, /*goOn=*/true);
    if (tester.damaged > 0) {
        std::fprintf(stderr, "datafile test: '%s' is damaged: %d damaged %s\n", path,
                     tester.damaged, tester.damaged == 1 ? "entry" : "entries");
        return kExitFailed;
    }
    if (tester.unchecked > 0) {
        std::fprintf(stderr, "datafile test: '%s' cannot be checked: out of memory\n", path);
        return kExitUnchecked;
    }
    return kExitOk;
}

}  // namespace datafile::tool
