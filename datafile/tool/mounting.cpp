#include "datafile/tool/mounting.h"

#include <cstdio>
#include <cstring>

#include "datafile/archive_mount.h"
#include "platform/file_services.h"

namespace datafile::tool {

bool TakeMountOptions(const char* verb, std::span<char* const> args,
                      std::vector<const char*>* archives, std::vector<char*>* rest) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // What follows "--" is left to the verb, "--" included.
        if (std::strcmp(args[i], "--") == 0) {
            rest->insert(rest->end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            return true;
        }
        if (std::strcmp(args[i], "--mount") != 0) {
            rest->push_back(args[i]);
        } else if (i + 1 < args.size()) {
            archives->push_back(args[++i]);
        } else {
            std::fprintf(stderr, "datafile %s: --mount needs an ARCHIVE\n", verb);
            return false;
        }
    }
    return true;
}

void ReportArchiveOpenFailure(const char* verb, const char* path,
                              const ArchiveOpenFailure& failure) {
    const char* problem = DescribeArchiveOpenProblem(failure.problem);
    if (failure.problem == ArchiveOpenProblem::UnknownFlags) {
        std::fprintf(stderr, "datafile %s: '%s' %s (0x%08lx)\n", verb, path, problem,
                     static_cast<unsigned long>(failure.flags));
    } else if (failure.error != platform::FileError::None) {
        std::fprintf(stderr, "datafile %s: '%s' %s: %s\n", verb, path, problem,
                     platform::DescribeError(failure.error));
    } else {
        std::fprintf(stderr, "datafile %s: '%s' %s\n", verb, path, problem);
    }
}

MountedArchives::~MountedArchives() {
    for (ArchiveNode* node : nodes_) UnmountArchive(node);
}

bool MountedArchives::Mount(const char* verb, const std::vector<const char*>& archives) {
    for (const char* path : archives) {
        ArchiveOpenFailure failure;
        ArchiveNode* node = MountArchive(path, &failure);
        if (!node) {
            ReportArchiveOpenFailure(verb, path, failure);
            return false;
        }
        nodes_.push_back(node);
    }
    return true;
}

}  // namespace datafile::tool
