/*
 * Mounts a list of archives for one verb and prints a one-line reason when one cannot be mounted.
 * A named path goes straight to MountArchive; standard input is first opened into standardInput_
 * and then mounted as an open archive. Each way ends in a node or a failure, so a single check
 * afterwards reports and stops.
 */
#include "datafile/tool/mounting.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "datafile/archive_mount.h"
#include "platform/file_services.h"

namespace datafile::tool {

void ReportArchiveOpenFailure(const char* verb, const char* path,
                              const ArchiveOpenFailure& failure) {
    const char* problem = DescribeArchiveOpenProblem(failure.problem);
    // Tested before the system error, so that unknown flags are shown as eight hex digits and not
    // as an error text.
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
    // Every archive is closed here, before the members go: standard input's
    // temporary among them.
    for (ArchiveNode* node : nodes_) UnmountArchive(node);
}

bool MountedArchives::Mount(const char* verb, const std::vector<const char*>& archives) {
    for (const char* path : archives) {
        ArchiveOpenFailure failure;
        ArchiveNode* node = nullptr;
        if (!IsStandardStream(path)) {
            node = MountArchive(path, &failure);
        } else if (auto* archive = new (std::nothrow) ArchiveFile) {
            if (standardInput_.Open(*archive, path, &failure)) {
                node = MountOpenArchive(archive, &failure);
            } else {
                // Only a failed open deletes the object here; after a successful one the pointer
                // is handed to MountOpenArchive.
                delete archive;
            }
        } else {
            failure = ArchiveOpenFailure{ArchiveOpenProblem::NoMemory};
        }
        if (!node) {
            ReportArchiveOpenFailure(verb, path, failure);
            return false;
        }
        nodes_.push_back(node);
    }
    return true;
}

}  // namespace datafile::tool
