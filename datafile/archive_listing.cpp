#include "datafile/archive_listing.h"

#include <cstring>

#include "datafile/archive_directory.h"
#include "datafile/archive_format.h"

namespace datafile {

namespace {

struct Walk {
    ArchiveFile& archive;
    const ArchiveFileVisitor& visit;
    char path[kArchivePathBuffer];
};

// Visits the level held in `directory`, whose path takes the first `length`
// bytes of walk.path and which is component `depth` (the root is 0).
bool VisitLevel(Walk& walk, const ArchiveDirectory& directory, std::size_t length,
                std::uint32_t depth) {
    for (std::uint32_t i = 0; i < directory.count(); ++i) {
        ArchiveRecord record;
        if (!directory.Record(i, &record)) return false;
        std::size_t start = depth == 0 ? 0 : length + 1;
        std::size_t nameLength = std::strlen(record.name);
        if (depth + 1 > kArchiveMaxComponents || start + nameLength >= kArchivePathBuffer) {
            return false;
        }
        if (depth != 0) walk.path[length] = '/';
        std::memcpy(walk.path + start, record.name, nameLength + 1);
        if (record.IsDirectory()) {
            ArchiveDirectory child;
            if (!child.ReadSubdirectory(walk.archive, record)) return false;
            if (!VisitLevel(walk, child, start + nameLength, depth + 1)) return false;
        } else {
            if (!StoredBytesInside(walk.archive, record)) return false;
            walk.visit(walk.path, record.value);
        }
    }
    return true;
}

}  // namespace

bool ListArchiveFiles(ArchiveFile& archive, const ArchiveFileVisitor& visit) {
    Walk walk{archive, visit, {}};
    ArchiveDirectory root;
    return root.ReadRoot(archive) && VisitLevel(walk, root, 0, 0);
}

}  // namespace datafile
