// datafile extract: writes the files and directories of an archive under a
// directory, the inverse of pack.
//
// The archive is taken as hostile: its whole tree is read and every name
// checked before anything is written, so a damaged directory or a name that
// could leave DIR stops the run with nothing written. Below DIR every
// directory is opened relative to the one above it and never through a
// link, and a file is written only once its directory has been so reached.
// An existing file is left as it is unless --force is given, as tar's
// --keep-old-files and unzip's -n keep it; the run goes on with the others
// and fails at the end.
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
#include "datafile/tool/extract_directory_chain.h"
#include "datafile/tool/extracted_file_output.h"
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

bool ParseExtractCall(std::span<char* const> args, ExtractCall* call) {
    std::vector<const char*> operands;
    bool operandsOnly = false;
    for (const char* arg : args) {
        bool isOption = !operandsOnly && arg[0] == '-' && arg[1] != '\0';
        if (isOption && std::strcmp(arg, "--") == 0) {
            operandsOnly = true;
        } else if (!isOption) {
            operands.push_back(arg);
        } else if (std::strcmp(arg, "--scrambled") == 0) {
            call->flags |= DF_SCRAMBLED;
        } else if (std::strcmp(arg, "--compressed") == 0) {
            call->flags |= DF_COMPRESSED;
        } else if (std::strcmp(arg, "--force") == 0 || std::strcmp(arg, "-f") == 0) {
            call->force = true;
        } else if (std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--verbose") == 0) {
            call->verbose = true;
        } else {
            std::fprintf(stderr, "datafile extract: unknown option '%s'\n", arg);
            return false;
        }
    }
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
    ArchiveWalkEntry entry;  // without its path and name
};

// Reads the whole tree; stops at the first damage.
class Planner final : public ArchiveWalkVisitor {
  public:
    void Directory(const ArchiveWalkEntry& entry) override { Take(entry); }
    void File(const ArchiveWalkEntry& entry) override { Take(entry); }
    void Damaged(const std::string& path, const char* what) override {
        damage =
            path.empty() ? std::string("its root directory is damaged") : "'" + path + "': " + what;
    }

    std::vector<Planned> planned;
    std::string damage;
    bool anyRefused = false;
    std::string refused;  // the first name that cannot be written safely

  private:
    void Refuse(const char* path) {
        anyRefused = true;
        refused = path;
    }

    void Take(const ArchiveWalkEntry& entry) {
        std::size_t nameLength = std::strlen(entry.name);
        if (!anyRefused && !IsExtractableName(entry.name, nameLength, kNativeNameRules)) {
            Refuse(entry.path);
        }
        // The same name twice in one directory (letter case aside, as
        // Windows sees it) would write one file over another.
        std::string key = entry.path;
        for (char& c : key) c = ArchiveUpperCase(c);
        if (!anyRefused && !seen_.insert(key).second) Refuse(entry.path);
        Planned each;
        each.path = entry.path;
        each.components = Split(each.path);
        each.entry = entry;
        // Those point into the walk's buffer; the copy in `path` stays.
        each.entry.path = each.entry.name = nullptr;
        planned.push_back(std::move(each));
    }

    std::set<std::string> seen_;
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
// innermost directory: missing, or there and replaced by --force.
Placed CheckTarget(DirectoryChain& chain, const std::string& name, const std::string& path,
                   bool force) {
    platform::EntryStatus status;
    platform::Handle handle = 0;
    if (!Files().OpenAt(chain.Innermost(), name.c_str(), false, &handle, &status)) {
        platform::FileError error = Files().LastError();
        if (error == platform::FileError::NotFound) return Placed::Write;
        std::fprintf(stderr, "datafile extract: '%s' cannot be replaced: %s\n", path.c_str(),
                     platform::DescribeError(error));
        return Placed::Failed;
    }
    platform::ScopedFile opened;
    if (status.opened) opened.Reset(handle);
    if (status.opened && status.kind != platform::EntryKind::File) {
        std::fprintf(stderr, "datafile extract: '%s' exists and is not a regular file\n",
                     path.c_str());
        return Placed::Failed;
    }
    if (!force) {
        std::fprintf(stderr, "datafile extract: '%s' exists: left as it is (--force replaces it)\n",
                     path.c_str());
        return Placed::Kept;
    }
    // A link is replaced by the file itself; what it leads to stays.
    if (!status.opened && !Files().RemoveLink(path.c_str())) {
        std::fprintf(stderr, "datafile extract: '%s' cannot be replaced: %s\n", path.c_str(),
                     platform::DescribeError(Files().LastError()));
        return Placed::Failed;
    }
    return Placed::Write;
}

bool OpenTarget(const ExtractCall& call, platform::ScopedFile* root) {
    platform::EntryStatus status;
    platform::Handle handle = 0;
    if (!Files().OpenDirectory(call.dir, &handle, &status) &&
        (Files().LastError() != platform::FileError::NotFound || !Files().MakeDirectory(call.dir) ||
         !Files().FlushEntry(call.dir) || !Files().OpenDirectory(call.dir, &handle, &status))) {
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
// entries the call names (all of them without names). False, with a message
// and nothing written, when the archive is damaged, holds a name that no file
// may safely have, or lacks a name the call gives.
bool ChooseEntries(const ExtractCall& call, ArchiveFile& archive, Planner& planner,
                   std::vector<const Planned*>* chosen) {
    if (!WalkArchive(archive, planner, /*goOn=*/false)) {
        std::fprintf(stderr, "datafile extract: '%s' is damaged: %s; nothing extracted\n",
                     call.archive, planner.damage.c_str());
        return false;
    }
    if (planner.anyRefused) {
        std::fprintf(stderr,
                     "datafile extract: '%s' holds '%s', which is no name a file can safely "
                     "have here; nothing extracted\n",
                     call.archive, planner.refused.c_str());
        return false;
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
    return !missing;
}

enum class Extracted { Written, Kept, Failed };

// Writes the file `each` at `path` below the reached directories; a failure
// is reported here.
Extracted ExtractFile(const ExtractCall& call, ArchiveFile& archive, DirectoryChain& chain,
                      const Planned& each, ProgressLine& progress) {
    const std::vector<std::string>& parts = each.components;
    std::string path = chain.PathOf(parts, parts.size());
    Placed placed = CheckTarget(chain, parts.back(), path, call.force);
    if (placed == Placed::Failed) return Extracted::Failed;
    if (placed == Placed::Kept) return Extracted::Kept;
    std::uint8_t* content = nullptr;
    std::uint32_t length = 0;
    EntryContentProblem problem;
    if (!ReadArchiveEntryContent(archive, each.entry, &content, &length, &problem)) {
        progress.Wipe();
        std::fprintf(stderr, "datafile extract: '%s' is damaged: '%s' %s\n", call.archive,
                     each.path.c_str(), DescribeEntryContentProblem(problem));
        return Extracted::Failed;
    }
    platform::FileError error = platform::FileError::None;
    bool written = WriteExtractedFile(path.c_str(), content, length, call.flags, &error);
    FreeBytes(content);
    if (!written) {
        progress.Wipe();
        std::fprintf(stderr, "datafile extract: '%s' cannot be written: %s\n", path.c_str(),
                     platform::DescribeError(error));
        return Extracted::Failed;
    }
    progress.File(each.path.c_str(), length, each.entry.value);
    return Extracted::Written;
}

}  // namespace

int RunExtract(std::span<char* const> args) {
    ExtractCall call;
    if (!ParseExtractCall(args, &call)) return kExitUsage;
    ArchiveFile archive;
    ArchiveOpenFailure openFailure;
    if (!archive.Open(call.archive, &openFailure)) {
        ReportArchiveOpenFailure("extract", call.archive, openFailure);
        return kExitFailed;
    }
    Planner planner;
    std::vector<const Planned*> chosen;
    if (!ChooseEntries(call, archive, planner, &chosen)) return kExitFailed;

    platform::ScopedFile root;
    if (!OpenTarget(call, &root)) return kExitFailed;
    DirectoryChain chain(call.dir, root.Get());
    ProgressLine progress("extract", call.verbose);
    bool ok = true;
    for (const Planned* each : chosen) {
        const std::vector<std::string>& parts = each->components;
        bool isDirectory = each->entry.isDirectory;
        if (!chain.Reach(parts, isDirectory ? parts.size() : parts.size() - 1)) {
            progress.Wipe();
            return kExitFailed;
        }
        if (isDirectory) continue;
        Extracted extracted = ExtractFile(call, archive, chain, *each, progress);
        if (extracted == Extracted::Failed) return kExitFailed;
        if (extracted == Extracted::Kept) ok = false;
    }
    return ok ? kExitOk : kExitFailed;
}

}  // namespace datafile::tool
