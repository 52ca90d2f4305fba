/*
 * Adapts a plain callback to the visitor interface of the archive walk, passing on each file's
 * path and stored length.
 */
#include "datafile/archive_listing.h"

#include "datafile/archive_walk.h"

namespace datafile {

namespace {

class FileLister final : public ArchiveWalkVisitor {
  public:
    explicit FileLister(const ArchiveFileVisitor& visit) : visit_(visit) {}
    void File(const ArchiveWalkEntry& entry) override { visit_(entry.path, entry.value); }

  private:
    // Only a reference: the lister lives no longer than one ListArchiveFiles call.
    const ArchiveFileVisitor& visit_;
};

}  // namespace

bool ListArchiveFiles(ArchiveFile& archive, const ArchiveFileVisitor& visit) {
    FileLister lister(visit);
    return WalkArchive(archive, lister, /*goOn=*/false);
}

}  // namespace datafile
