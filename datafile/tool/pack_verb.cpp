// datafile pack: writes the archive of a directory tree.
#include <cstdio>
#include <cstring>

#include "datafile/archive_writer.h"
#include "datafile/data_file.h"
#include "datafile/tool/form_limits.h"
#include "datafile/tool/jobs_option.h"
#include "datafile/tool/progress_line.h"
#include "datafile/tool/verb.h"
#include "platform/file_services.h"
#include "platform/usable_cores.h"

namespace datafile::tool {
namespace {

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

struct PackCall {
    std::uint32_t flags = 0;
    unsigned jobs = 0;  // 0: the usable cores
    bool verbose = false;
    const char* operands[2] = {};
};

bool ParsePackCall(std::span<char* const> args, PackCall* call) {
    int count = 0;
    bool operandsOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const char* arg = args[i];
        bool isOption = !operandsOnly && arg[0] == '-' && arg[1] != '\0';
        if (isOption && std::strcmp(arg, "--") == 0) {
            operandsOnly = true;
        } else if (!isOption) {
            if (count == 2) {
                std::fputs("datafile pack: ARCHIVE and DIR only\n", stderr);
                return false;
            }
            call->operands[count++] = arg;
        } else if (std::strcmp(arg, "--scrambled") == 0) {
            call->flags |= DF_SCRAMBLED;
        } else if (std::strcmp(arg, "--compressed") == 0) {
            call->flags |= DF_COMPRESSED;
        } else if (std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--verbose") == 0) {
            call->verbose = true;
        } else if (std::strcmp(arg, "--jobs") == 0 || std::strncmp(arg, "--jobs=", 7) == 0) {
            const char* value = arg[6] == '=' ? arg + 7 : (i + 1 < args.size() ? args[++i] : "");
            if (!ParseJobs(value, &call->jobs)) {
                std::fprintf(stderr,
                             "datafile pack: --jobs takes a number from 1 to 1024, not '%s'\n",
                             value);
                return false;
            }
        } else {
            std::fprintf(stderr, "datafile pack: unknown option '%s'\n", arg);
            return false;
        }
    }
    if (count < 2) {
        std::fputs("datafile pack: ARCHIVE and DIR are needed\n", stderr);
        return false;
    }
    return true;
}

}  // namespace

int RunPack(std::span<char* const> args) {
    PackCall call;
    if (!ParsePackCall(args, &call)) return kExitUsage;
    const char* archivePath = call.operands[0];
    PackFailure failure;
    PackLeftOut leftOut;
    PackEntry root;
    if (!CollectPackTree(call.operands[1], &root, &failure, archivePath, &leftOut)) {
        ReportFailure(failure);
        return kExitFailed;
    }
    // As put refuses the same size: before anything is written.
    if (const PackEntry* large = FirstPastLimitOfForm(root, call.flags)) {
        FormLimit limit = LimitOfForm(call.flags);
        std::fprintf(stderr,
                     "datafile pack: cannot write '%s': '%s' holds more than %lu bytes, the most "
                     "a %s can hold\n",
                     archivePath, large->source.c_str(), static_cast<unsigned long>(limit.largest),
                     limit.form);
        return kExitFailed;
    }
    for (const std::string& path : leftOut.paths) {
        std::fprintf(stderr, "datafile pack: '%s' is left out: it is the archive being written\n",
                     path.c_str());
    }
    ProgressLine progress("pack", call.verbose);
    PackOptions options;
    options.jobs = call.jobs != 0 ? call.jobs : platform::UsableCores();
    // Paths as the archive stores them, for -v.
    std::string prefix = root.source;
    options.stored = [&](const PackEntry& file, std::uint32_t content) {
        std::string path = file.source.substr(prefix.size() + 1);
        for (char& c : path) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        progress.File(path.c_str(), content, file.value);
    };
    root.options = &options;
    if (!WriteArchive(archivePath, root, call.flags, &failure)) {
        progress.Wipe();
        ReportFailure(failure);
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace datafile::tool
