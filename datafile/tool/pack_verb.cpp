// datafile pack: writes the archive of a directory tree.
#include <cstdio>
#include <cstring>

#include "datafile/archive_writer.h"
#include "datafile/data_file.h"
#include "datafile/tool/verb.h"
#include "platform/file_services.h"

namespace datafile::tool {
namespace {

void ReportFailure(const PackFailure& failure) {
    const char* problem = DescribePackProblem(failure.problem);
    if (failure.problem == PackProblem::SameName) {
        std::fprintf(stderr, "datafile pack: '%s' %s '%s'\n", failure.path.c_str(), problem,
                     failure.otherPath.c_str());
    } else if (failure.error != platform::FileError::None) {
        std::fprintf(stderr, "datafile pack: '%s' %s: %s\n", failure.path.c_str(), problem,
                     platform::DescribeError(failure.error));
    } else {
        std::fprintf(stderr, "datafile pack: '%s' %s\n", failure.path.c_str(), problem);
    }
}

}  // namespace

int RunPack(std::span<char* const> args) {
    std::uint32_t flags = 0;
    const char* operands[2] = {};
    int count = 0;
    bool operandsOnly = false;
    for (const char* arg : args) {
        bool isOption = !operandsOnly && arg[0] == '-' && arg[1] != '\0';
        if (isOption && std::strcmp(arg, "--") == 0) {
            operandsOnly = true;
        } else if (!isOption) {
            if (count == 2) {
                std::fputs("datafile pack: ARCHIVE and DIR only\n", stderr);
                return kExitUsage;
            }
            operands[count++] = arg;
        } else if (std::strcmp(arg, "--scrambled") == 0) {
            flags |= DF_SCRAMBLED;
        } else if (std::strcmp(arg, "--compressed") == 0) {
            flags |= DF_COMPRESSED;
        } else {
            std::fprintf(stderr, "datafile pack: unknown option '%s'\n", arg);
            return kExitUsage;
        }
    }
    if (count < 2) {
        std::fputs("datafile pack: ARCHIVE and DIR are needed\n", stderr);
        return kExitUsage;
    }
    PackFailure failure;
    if (!PackDirectory(operands[0], operands[1], flags, &failure)) {
        ReportFailure(failure);
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace datafile::tool
