// datafile extract: writes the files and directories of an archive under a
// directory, the inverse of pack.
//
// The archive is taken as hostile: its whole tree is read and every name
// checked before anything is written, so a damaged directory or a name that
// could leave DIR stops the run with nothing written. A file whose stored
// bytes turn out damaged is named and left out, and every intact file is
// written (as tar and unzip do); the run then ends with status 1.
//
// Below DIR every directory is opened relative to the one above it and never
// through a link, and every directory and file is made through the handle of
// the directory it goes in (extract_directory_chain.h), so a directory
// swapped for a link after it was checked sends nothing elsewhere. An
// existing file is left as it is unless --force is given, as tar's
// --keep-old-files and unzip's -n keep it; the run goes on with the others
// and fails at the end. Status 0 means every file is on the disk: each is
// flushed before it takes its name, and each directory written in once.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "datafile/archive_entry_content.h"
#include "datafile/archive_file.h"
#include "datafile/archive_format.h"
#include "datafile/archive_walk.h"
#include "datafile/data_file.h"
#include "datafile/extract_name_rules.h"
#include "datafile/image_memory.h"
#include "datafile/tool/archive_streams.h"
#include "datafile/tool/extract_directory_chain.h"
#include "datafile/tool/extracted_file_output.h"
#include "datafile/tool/layer_options.h"
#include "datafile/tool/mounting.h"
#include "datafile/tool/progress_line.h"
#include "datafile/tool/verb.h"
#include "platform/file_services.h"
#include "platform/scoped_handles.h"

namespace datafile::tool {
namespace {

using platform::Files;

struct ExtractCall {
    std::uint32_t flags = 0;
    bool force = false;
    bool verbose = false;
    const char* archive = nullptr;
    const char* dir = ".";
    std::vector<const char*> names;
};

enum ExtractOption { kForceOption = kFirstVerbOption, kVerboseOption };
constexpr OptionSpec kExtractOptions[] = {
    kScrambledSpec,
    kCompressedSpec,
    {kForceOption, "force", 'f', nullptr},
    {kVerboseOption, "verbose", 'v', nullptr},
};

}  // namespace

const VerbGrammar kExtractGrammar{"extract", kExtractOptions, "ARCHIVE [DIR [NAME]...]"};

namespace {

// False with the exit status in *status when the run ends with the parse.
bool ParseExtractCall(std::span<char* const> args, ExtractCall* call, int* status) {
    ParsedCall parsed;
    if (!ParseVerbCall(kExtractGrammar, args, &parsed, status)) return false;
    for (const GivenOption& option : parsed.options) {
        call->flags |= LayerFlagOf(option.id);
        call->force = call->force || option.id == kForceOption;
        call->verbose = call->verbose || option.id == kVerboseOption;
    }
    *status = kExitUsage;
    const std::vector<const char*>& operands = parsed.operands;
    if (operands.empty()) {
        std::fputs("datafile extract: ARCHIVE is needed\n", stderr);
        return false;
    }
    call->archive = operands[0];
    if (operands.size() > 1) call->dir = operands[1];
    call->names.assign(operands.begin() + (operands.size() > 1 ? 2 : 1), operands.end());
    return true;
}

std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts(1);
    for (char c : path) {
        if (IsArchiveSeparator(c)) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// A NAMES operand as the lookup reads a path: letters upper-cased, either
// separator; empty components are dropped, so "maps/" names MAPS.
std::vector<std::string> Selection(const char* name) {
    std::vector<std::string> parts;
    for (std::string& part : Split(name)) {
        for (char& c : part) c = ArchiveUpperCase(c);
        if (!part.empty()) parts.push_back(std::move(part));
    }
    return parts;
}

struct Planned {
    std::vector<std::string> components;
    std::string path;
    ArchiveWalkEntry entry;        // without its path and name
    const char* damage = nullptr;  // a file whose record the walk found damaged
};

// Reads the whole tree. Damage to a directory stops the walk; a file whose
// record alone is damaged is noted and the walk goes on.
class Planner final : public ArchiveWalkVisitor {
  public:
    void Directory(const ArchiveWalkEntry& entry) override { Take(entry, false); }
    void File(const ArchiveWalkEntry& entry) override { Take(entry, false); }
    void DamagedFile(const ArchiveWalkEntry& entry, const char* what) override {
        Take(entry, true);
        planned.back().damage = what;
    }
    void Damaged(const std::string& path, const char* what) override {
        if (!damage.empty()) return;
        outOfMemory = FailedAllocations() != failedAllocations_;
        damage = path.empty() ? std::string(what) : "'" + path + "': " + what;
    }

    std::vector<Planned> planned;
    std::string damage;        // of a directory: the first, which stopped the walk
    bool outOfMemory = false;  // that damage was memory running out
    bool anyRefused = false;
    std::string refused;  // the first name that cannot be written safely
    const char* refusedWhy = nullptr;

  private:
    void Refuse(const char* path, const char* why) {
        anyRefused = true;
        refused = path;
        refusedWhy = why;
    }

    void Take(const ArchiveWalkEntry& entry, bool damaged) {
        std::size_t nameLength = std::strlen(entry.name);
        const char* problem = StoredNameProblem(entry.name, nameLength, kNativeNameRules);
        if (!anyRefused && problem) Refuse(entry.path, problem);
        // The same name twice in one directory (letter case aside, as
        // Windows sees it) would write one file over another.
        std::string key = entry.path;
        for (char& c : key) c = ArchiveUpperCase(c);
        if (!anyRefused && !seen_.insert(key).second) Refuse(entry.path, kDuplicateNameProblem);
        Planned each;
        each.path = entry.path;
        each.components = Split(each.path);
        each.entry = entry;
        // Those point into the walk's buffer; the copy in `path` stays.
        each.entry.path = each.entry.name = nullptr;
        (void)damaged;
        planned.push_back(std::move(each));
    }

    std::set<std::string> seen_;
    unsigned long failedAllocations_ = FailedAllocations();
};

bool Selected(const Planned& each, const std::vector<std::vector<std::string>>& selections,
              std::vector<bool>* used) {
    if (selections.empty()) return true;
    bool any = false;
    for (std::size_t i = 0; i < selections.size(); ++i) {
        const std::vector<std::string>& wanted = selections[i];
        if (wanted.size() > each.components.size()) continue;
        bool match = true;
        for (std::size_t j = 0; j < wanted.size() && match; ++j) {
            std::string part = each.components[j];
            for (char& c : part) c = ArchiveUpperCase(c);
            match = part == wanted[j];
        }
        if (match) {
            (*used)[i] = true;
            any = true;
        }
    }
    return any;
}

enum class Placed { Write, Kept, Failed };

// Whether the file `path` may be written as the entry `name` of the
// innermost directory: missing, or there and replaced by --force. A link
// there is replaced by the file itself (what it leads to stays).
Placed CheckTarget(DirectoryChain& chain, const std::string& name, const std::string& path,
                   bool force) {
    platform::PathKind kind = platform::PathKind::Missing;
    if (!Files().InspectAt(chain.Innermost(), name.c_str(), &kind)) {
        std::fprintf(stderr, "datafile extract: '%s' cannot be replaced: %s\n", path.c_str(),
                     platform::DescribeError(Files().LastError()));
        return Placed::Failed;
    }
    if (kind == platform::PathKind::Missing) return Placed::Write;
    if (kind != platform::PathKind::File && kind != platform::PathKind::Link) {
        std::fprintf(stderr, "datafile extract: '%s' exists and is not a regular file\n",
                     path.c_str());
        return Placed::Failed;
    }
    if (!force) {
        std::fprintf(stderr, "datafile extract: '%s' exists: left as it is (--force replaces it)\n",
                     path.c_str());
        return Placed::Kept;
    }
    return Placed::Write;
}

bool OpenTarget(const ExtractCall& call, platform::ScopedFile* root, bool* made) {
    platform::EntryStatus status;
    platform::Handle handle = 0;
    bool opened = Files().OpenDirectory(call.dir, &handle, &status);
    if (!opened && Files().LastError() == platform::FileError::NotFound &&
        Files().MakeDirectory(call.dir)) {
        *made = true;
        opened = Files().OpenDirectory(call.dir, &handle, &status);
    }
    if (!opened) {
        std::fprintf(stderr, "datafile extract: '%s' cannot be opened as a directory: %s\n",
                     call.dir, platform::DescribeError(Files().LastError()));
        return false;
    }
    root->Reset(handle);
    return true;
}

}  // namespace

namespace {

// Walks the whole tree of `archive`, checks every name, and picks the
// entries the call names (all of them without names). An exit status, with
// a message and nothing written, when the archive has a damaged directory,
// holds a name that no file may safely have, or lacks a name the call gives;
// kExitOk to go on.
int ChooseEntries(const ExtractCall& call, ArchiveFile& archive, Planner& planner,
                  std::vector<const Planned*>* chosen) {
    WalkArchive(archive, planner, /*goOn=*/true);
    if (!planner.damage.empty() && planner.outOfMemory) {
        std::fprintf(stderr,
                     "datafile extract: '%s' cannot be extracted: out of memory; nothing "
                     "extracted\n",
                     call.archive);
        return kExitUnchecked;
    }
    if (!planner.damage.empty()) {
        std::fprintf(stderr, "datafile extract: '%s' is damaged: %s; nothing extracted\n",
                     call.archive, planner.damage.c_str());
        return kExitFailed;
    }
    if (planner.anyRefused) {
        std::fprintf(stderr, "datafile extract: '%s' holds '%s', which %s; nothing extracted\n",
                     call.archive, planner.refused.c_str(), planner.refusedWhy);
        return kExitFailed;
    }
    std::vector<std::vector<std::string>> selections;
    for (const char* name : call.names) selections.push_back(Selection(name));
    std::vector<bool> used(selections.size());
    for (const Planned& each : planner.planned) {
        if (Selected(each, selections, &used)) chosen->push_back(&each);
    }
    bool missing = false;
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (!used[i]) {
            std::fprintf(stderr, "datafile extract: '%s' is not in '%s'\n", call.names[i],
                         call.archive);
            missing = true;
        }
    }
    return missing ? kExitFailed : kExitOk;
}

// For the progress line: the files chosen and the content they hold.
std::uint64_t CountFiles(const std::vector<const Planned*>& chosen) {
    std::uint64_t files = 0;
    for (const Planned* each : chosen) files += each->entry.isDirectory ? 0 : 1;
    return files;
}

std::uint64_t CountContent(const ArchiveFile& archive, const std::vector<const Planned*>& chosen) {
    std::uint64_t bytes = 0;
    for (const Planned* each : chosen) {
        if (each->entry.isDirectory) continue;
        std::uint32_t content = 0;
        bytes +=
            DeclaredContentLength(archive, each->entry, &content) ? content : each->entry.value;
    }
    return bytes;
}

enum class Extracted { Written, Kept, Damaged, NoMemory, Failed };

// Writes the file `each` as an entry of the innermost reached directory; a
// failure is reported here. Damage to its stored bytes leaves it out, named.
Extracted ExtractFile(const ExtractCall& call, ArchiveFile& archive, DirectoryChain& chain,
                      const Planned& each, ProgressLine& progress) {
    const std::vector<std::string>& parts = each.components;
    std::string path = chain.PathOf(parts, parts.size());
    if (each.damage) {
        progress.Wipe();
        std::fprintf(stderr, "datafile extract: '%s' is damaged: '%s' %s\n", call.archive,
                     each.path.c_str(), each.damage);
        return Extracted::Damaged;
    }
    Placed placed = CheckTarget(chain, parts.back(), path, call.force);
    if (placed == Placed::Failed) return Extracted::Failed;
    if (placed == Placed::Kept) return Extracted::Kept;
    std::uint8_t* content = nullptr;
    std::uint32_t length = 0;
    EntryContentProblem problem;
    if (!ReadArchiveEntryContent(archive, each.entry, &content, &length, &problem)) {
        progress.Wipe();
        if (problem == EntryContentProblem::NoMemory) {
            std::fprintf(stderr, "datafile extract: '%s' cannot be extracted: out of memory\n",
                         each.path.c_str());
            return Extracted::NoMemory;
        }
        std::fprintf(stderr, "datafile extract: '%s' is damaged: '%s' %s\n", call.archive,
                     each.path.c_str(), DescribeEntryContentProblem(problem));
        return Extracted::Damaged;
    }
    const char* reason = nullptr;
    bool written = WriteExtractedFileAt(chain.Innermost(), parts.back().c_str(), content, length,
                                        call.flags, &reason);
    FreeBytes(content);
    if (!written) {
        progress.Wipe();
        std::fprintf(stderr, "datafile extract: '%s' cannot be written: %s\n", path.c_str(),
                     reason);
        // Memory may be there for the next file; a file call that failed
        // (a full disk, say) stops the run.
        return std::strcmp(reason, platform::DescribeError(platform::FileError::OutOfMemory)) == 0
                   ? Extracted::NoMemory
                   : Extracted::Failed;
    }
    chain.Changed();
    progress.File(each.path.c_str(), length, each.entry.value);
    return Extracted::Written;
}

}  // namespace

int RunExtract(std::span<char* const> args) {
    ExtractCall call;
    int status = kExitOk;
    if (!ParseExtractCall(args, &call, &status)) return status;
    ArchiveSource source;  // before the archive, which it may hold
    ArchiveFile archive;
    ArchiveOpenFailure openFailure;
    if (!source.Open(archive, call.archive, &openFailure)) {
        ReportArchiveOpenFailure("extract", call.archive, openFailure);
        return openFailure.problem == ArchiveOpenProblem::NoMemory ? kExitUnchecked : kExitFailed;
    }
    Planner planner;
    std::vector<const Planned*> chosen;
    if (int chose = ChooseEntries(call, archive, planner, &chosen); chose != kExitOk) {
        return chose;
    }

    platform::ScopedFile root;
    bool madeRoot = false;
    if (!OpenTarget(call, &root, &madeRoot)) return kExitFailed;
    DirectoryChain chain(call.dir, root.Get());
    ProgressLine progress("extract", call.verbose);
    progress.SetTotals(CountFiles(chosen), CountContent(archive, chosen));
    bool kept = false;
    bool damaged = false;
    bool noMemory = false;
    for (const Planned* each : chosen) {
        const std::vector<std::string>& parts = each->components;
        bool isDirectory = each->entry.isDirectory;
        if (!chain.Reach(parts, isDirectory ? parts.size() : parts.size() - 1)) {
            progress.Wipe();
            chain.Finish();
            return kExitFailed;
        }
        if (isDirectory) continue;
        switch (ExtractFile(call, archive, chain, *each, progress)) {
            case Extracted::Written:
                break;
            case Extracted::Kept:
                kept = true;
                break;
            case Extracted::Damaged:
                damaged = true;
                break;
            case Extracted::NoMemory:
                noMemory = true;
                break;
            case Extracted::Failed:
                chain.Finish();
                return kExitFailed;
        }
    }
    progress.Wipe();
    // Each directory written in goes to the disk once, and DIR's own name
    // when this run made it.
    if (!chain.Finish()) return kExitFailed;
    if (madeRoot && !Files().FlushEntry(call.dir)) {
        std::fprintf(stderr, "datafile extract: '%s' cannot be flushed to the disk: %s\n", call.dir,
                     platform::DescribeError(Files().LastError()));
        return kExitFailed;
    }
    if (damaged || kept) return kExitFailed;
    return noMemory ? kExitUnchecked : kExitOk;
}

}  // namespace datafile::tool
