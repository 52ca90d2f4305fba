// The --mount ARCHIVE option: archives mounted for the length of one verb.
#pragma once

#include <span>
#include <vector>

#include "datafile/archive_file.h"
#include "datafile/tool/archive_streams.h"

namespace datafile::tool {

// Mounts archives in the order given and unmounts them all when it goes.
class MountedArchives {
  public:
    MountedArchives() = default;
    ~MountedArchives();
    MountedArchives(const MountedArchives&) = delete;
    MountedArchives& operator=(const MountedArchives&) = delete;

    // False, with a message on standard error, at the first archive that
    // cannot be mounted; those mounted before stay until destruction. An
    // archive "-" is standard input, held in a temporary as list holds it;
    // the caller lets it be given once only.
    bool Mount(const char* verb, const std::vector<const char*>& archives);

  private:
    ArchiveSource standardInput_;  // outlives the archive it holds: see the destructor
    std::vector<ArchiveNode*> nodes_;
};

void ReportArchiveOpenFailure(const char* verb, const char* path,
                              const ArchiveOpenFailure& failure);

}  // namespace datafile::tool
