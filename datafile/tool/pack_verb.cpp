// datafile pack: writes the archive of a directory tree, to a file or, for
// ARCHIVE "-", to standard output.
#include <cstdio>
#include <cstring>

#include "datafile/archive_writer.h"
#include "datafile/data_file.h"
#include "datafile/tool/archive_streams.h"
#include "datafile/tool/form_limits.h"
#include "datafile/tool/jobs_option.h"
#include "datafile/tool/layer_options.h"
#include "datafile/tool/progress_line.h"
#include "datafile/tool/verb.h"
#include "platform/file_services.h"
#include "platform/scoped_handles.h"
#include "platform/spool_file.h"
#include "platform/terminal.h"
#include "platform/usable_cores.h"

namespace datafile::tool {
namespace {

// Says on standard error why the pack failed. A name clash prints one line for each clashing pair;
// other problems print a single line, ending in the system's reason only when there is one.
void ReportFailure(const PackFailure& failure) {
    const char* problem = DescribePackProblem(failure.problem);
    if (failure.problem == PackProblem::SameName) {
        for (const auto& [path, other] : failure.clashes) {
            std::fprintf(stderr, "datafile pack: '%s' %s '%s'\n", path.c_str(), problem,
                         other.c_str());
        }
    } else if (failure.error != platform::FileError::None) {
        std::fprintf(stderr, "datafile pack: '%s' %s: %s\n", failure.path.c_str(), problem,
                     platform::DescribeError(failure.error));
    } else {
        std::fprintf(stderr, "datafile pack: '%s' %s\n", failure.path.c_str(), problem);
    }
}

// Numbered from kFirstVerbOption so that these ids stay apart from those of the layer options,
// which share the table below and come through the same loop.
enum PackOption {
    kJobsOption = kFirstVerbOption,
    kVerboseOption,
    kDereferenceOption,
    kSkipOutsideLinksOption,
};
// The usage line lists the options in this order.
constexpr OptionSpec kPackOptions[] = {
    kScrambledSpec,
    kCompressedSpec,
    {kJobsOption, "jobs", 'j', "N"},
    {kDereferenceOption, "dereference", 0, nullptr},
    {kSkipOutsideLinksOption, "skip-outside-links", 0, nullptr},
    {kVerboseOption, "verbose", 'v', nullptr},
};

// The parsed call with its defaults. archive and dir are borrowed pointers, not copies, and are
// set only once both operands are known to be there.
struct PackCall {
    std::uint32_t flags = 0;
    unsigned jobs = 0;  // 0: the usable cores
    bool verbose = false;
    OutsideLinks outsideLinks = OutsideLinks::Refuse;
    const char* archive = nullptr;
    const char* dir = nullptr;
};

// False with the exit status in *status when the run ends with the parse.
bool ParsePackCall(std::span<char* const> args, PackCall* call, int* status) {
    ParsedCall parsed;
    if (!ParseVerbCall(kPackGrammar, args, &parsed, status)) return false;
    *status = kExitUsage;
    bool dereference = false;
    bool skip = false;
    for (const GivenOption& option : parsed.options) {
        // Each option passes through here, pack's own included, and the flags are ORed, so giving
        // a layer option twice changes nothing. Layer options then fall to the default case.
        call->flags |= LayerFlagOf(option.id);
        switch (option.id) {
            case kJobsOption:
                // The value is not null: the table names one for --jobs, and the parser refuses
                // the option without it.
                if (!ParseJobs(option.value, &call->jobs)) {
                    std::fprintf(stderr,
                                 "datafile pack: --jobs takes a number from 1 to 1024, not '%s'\n",
                                 option.value);
                    return false;
                }
                break;
            case kVerboseOption:
                call->verbose = true;
                break;
            case kDereferenceOption:
                dereference = true;
                break;
            case kSkipOutsideLinksOption:
                skip = true;
                break;
            default:
                break;
        }
    }
    // Checked after the loop, so that the two options are refused together in whichever order they
    // came.
    if (dereference && skip) {
        std::fputs("datafile pack: --dereference and --skip-outside-links exclude each other\n",
                   stderr);
        return false;
    }
    call->outsideLinks = dereference ? OutsideLinks::Follow
                         : skip      ? OutsideLinks::LeaveOut
                                     : OutsideLinks::Refuse;
    if (parsed.operands.size() < 2) {
        std::fputs("datafile pack: ARCHIVE and DIR are needed\n", stderr);
        return false;
    }
    if (parsed.operands.size() > 2) {
        std::fputs("datafile pack: ARCHIVE and DIR only\n", stderr);
        return false;
    }
    call->archive = parsed.operands[0];
    call->dir = parsed.operands[1];
    return true;
}

// Adds the files below the directory, at any depth, to the two totals, which the caller must have
// set to zero. Directories themselves are not counted: a file of 10 bytes beside a subdirectory
// holding one of 20 gives 2 files and 30 bytes.
void CountFiles(const PackEntry& directory, std::uint64_t* files, std::uint64_t* bytes) {
    for (const PackEntry& child : directory.children) {
        if (child.isDirectory) {
            CountFiles(child, files, bytes);
        } else {
            ++*files;
            *bytes += child.size;
        }
    }
}

// Writes the archive into a temporary of the run's own, then copies it to
// standard output (`output`): an archive is written by offsets, and
// standard output may be a pipe.
bool WriteToStandardOutput(platform::Handle output, PackEntry& root, std::uint32_t flags,
                           PackFailure* failure, ProgressLine& progress) {
    platform::SpoolFile spool;
    if (!spool.Begin()) {
        // The progress line is wiped before each message, or the message would start in the middle
        // of it.
        progress.Wipe();
        std::fprintf(stderr,
                     "datafile pack: the archive cannot be written to a temporary file in "
                     "'%s': %s\n",
                     spool.Directory().c_str(), platform::DescribeError(spool.Error()));
        return false;
    }
    if (!WriteArchiveInto(spool.File(), root, flags, failure)) {
        progress.Wipe();
        // A failed write concerns the temporary, which the user never named, so the message gives
        // its directory. Other problems are worded as they are for an archive written to a named
        // file.
        if (failure->problem == PackProblem::WriteFailed) {
            std::fprintf(stderr,
                         "datafile pack: the archive cannot be written to a temporary file in "
                         "'%s': %s\n",
                         spool.Directory().c_str(), platform::DescribeError(failure->error));
        } else {
            ReportFailure(*failure);
        }
        return false;
    }
    platform::FileError error = platform::FileError::None;
    // The progress line may still be on screen during the copy; it is wiped afterwards whether the
    // copy worked or not, before a possible message.
    bool copied = CopyWholeFile(spool.File(), output, &error);
    progress.Wipe();
    if (!copied) {
        std::fprintf(stderr, "datafile pack: cannot write standard output: %s\n",
                     platform::DescribeError(error));
        return false;
    }
    return true;
}

}  // namespace

const VerbGrammar kPackGrammar{"pack", kPackOptions, "ARCHIVE DIR"};

// Goes from the parse through the output check, the tree walk and the size limit to the writing,
// so that a refusal on the way comes before any of the archive is written. A failure is reported
// where it is found, and only the exit status is returned.
int RunPack(std::span<char* const> args) {
    PackCall call;
    int status = kExitOk;
    if (!ParsePackCall(args, &call, &status)) return status;
    const bool toOutput = IsStandardStream(call.archive);
    PackWalkOptions walk;
    walk.outsideLinks = call.outsideLinks;
    platform::ScopedFile output;
    // Standard output is opened before the tree is walked, because the walk needs its identity to
    // leave that file out.
    if (toOutput) {
        platform::Handle handle = 0;
        platform::EntryStatus stream;
        if (!platform::Files().OpenStandardStream(platform::StandardStream::Output, &handle,
                                                  &stream)) {
            std::fprintf(stderr, "datafile pack: cannot write standard output: %s\n",
                         platform::DescribeError(platform::Files().LastError()));
            return kExitFailed;
        }
        output.Reset(handle);
        // Refused as a wrong call, so main follows the message with the pointer to --help.
        if (stream.kind != platform::EntryKind::File && platform::StandardOutputIsTerminal()) {
            std::fputs(
                "datafile pack: an archive is not written to a terminal; redirect "
                "standard output\n",
                stderr);
            return kExitUsage;
        }
        // A file that standard output writes is the archive being written.
        walk.leaveOutFile = stream.kind == platform::EntryKind::File;
        walk.leftOutFile = stream.identity;
    }
    PackFailure failure;
    PackLeftOut leftOut;
    PackEntry root;
    // With the archive on standard output there is no path to leave out: "-" names no file, and
    // walk carries the stream's identity instead.
    if (!CollectPackTree(call.dir, &root, &failure, toOutput ? nullptr : call.archive, &leftOut,
                         walk)) {
        ReportFailure(failure);
        return kExitFailed;
    }
    // As put refuses the same size: before anything is written.
    if (const PackEntry* large = FirstPastLimitOfForm(root, call.flags)) {
        FormLimit limit = LimitOfForm(call.flags);
        std::fprintf(stderr,
                     "datafile pack: cannot write '%s': '%s' holds more than %lu bytes, the most "
                     "a %s can hold\n",
                     call.archive, large->source.c_str(), static_cast<unsigned long>(limit.largest),
                     limit.form);
        return kExitFailed;
    }
    // What was left out is only noted: the run goes on and can still end with kExitOk.
    for (const std::string& path : leftOut.paths) {
        std::fprintf(stderr, "datafile pack: '%s' is left out: it is the archive being written\n",
                     path.c_str());
    }
    for (const std::string& path : leftOut.links) {
        std::fprintf(stderr,
                     "datafile pack: '%s' is left out: it is a symbolic link that leads outside "
                     "the directory being packed\n",
                     path.c_str());
    }
    // With the archive on standard output, -v lists on standard error.
    ProgressLine progress("pack", call.verbose, toOutput ? stderr : stdout);
    // Counted ahead of the writing, so that the first progress line already has totals to show and
    // an estimate to make.
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    CountFiles(root, &files, &bytes);
    progress.SetTotals(files, bytes);
    PackOptions options;
    options.jobs = call.jobs != 0 ? call.jobs : platform::UsableCores();
    // Paths as the archive stores them, for -v.
    std::string prefix = root.source;
    options.stored = [&](const PackEntry& file, std::uint32_t content) {
        std::string path = file.source.substr(prefix.size() + 1);
        // Only a to z are raised, by 32 ('a' 97 to 'A' 65). Other bytes, those of UTF-8 sequences
        // among them, stay as they are, and the locale plays no part.
        for (char& c : path) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        progress.File(path.c_str(), content, file.value);
    };
    // root keeps a pointer to this local, so the options must stay in scope until the write calls
    // below have returned.
    root.options = &options;
    if (toOutput) {
        // WriteToStandardOutput has already printed its own failures, so reporting here again
        // would double the message.
        return WriteToStandardOutput(output.Get(), root, call.flags, &failure, progress)
                   ? kExitOk
                   : kExitFailed;
    }
    if (!WriteArchive(call.archive, root, call.flags, &failure)) {
        progress.Wipe();
        ReportFailure(failure);
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace datafile::tool
