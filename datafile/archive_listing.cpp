#include "datafile/archive_listing.h"

#include <cstring>

#include "datafile/archive_directory.h"
#include "datafile/archive_format.h"
#include "datafile/claimed_ranges.h"

namespace datafile {

namespace {

struct Walk {
    ArchiveFile& archive;
    const ArchiveFileVisitor& visit;
    // Every directory header and block walked: one reached again is shared
    // or loops, and would repeat its whole subtree without end.
    ClaimedRanges directories;
    char path[kArchivePathBuffer];
};

// The length of the record's name, claiming the record within its level.
// Records that overlap each other or the offset table are damage as well, so
// the walk reads each stored byte at most once and prints no record twice.
bool ClaimRecord(ClaimedRanges& level, const ArchiveRecord& record, std::size_t* nameLength) {
    std::uint32_t free = level.FreeRun(record.at, kArchiveRecordFixedSize + record.nameRoom);
    if (free <= kArchiveRecordFixedSize) return false;
    const void* end = std::memchr(record.name, 0, free - kArchiveRecordFixedSize);
    if (!end) return false;
    *nameLength = static_cast<std::size_t>(static_cast<const char*>(end) - record.name);
    return level.Claim(record.at,
                       kArchiveRecordFixedSize + static_cast<std::uint32_t>(*nameLength) + 1);
}

// Visits the level held in `directory`, whose path takes the first `length`
// bytes of walk.path and which is component `depth` (the root is 0).
bool VisitLevel(Walk& walk, const ArchiveDirectory& directory, std::size_t length,
                std::uint32_t depth) {
    ClaimedRanges level;
    if (!level.Claim(0, directory.count() * 4)) return false;
    for (std::uint32_t i = 0; i < directory.count(); ++i) {
        ArchiveRecord record;
        std::size_t nameLength = 0;
        if (!directory.Record(i, &record) || !ClaimRecord(level, record, &nameLength)) {
            return false;
        }
        std::size_t start = depth == 0 ? 0 : length + 1;
        if (depth + 1 > kArchiveMaxComponents || start + nameLength >= kArchivePathBuffer) {
            return false;
        }
        if (depth != 0) walk.path[length] = '/';
        std::memcpy(walk.path + start, record.name, nameLength + 1);
        if (record.IsDirectory()) {
            ArchiveDirectory child;
            if (!child.ReadSubdirectory(walk.archive, record)) return false;
            if (!walk.directories.Claim(record.offset, 4 + child.length())) return false;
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
    Walk walk{archive, visit, {}, {}};
    ArchiveDirectory root;
    if (!root.ReadRoot(archive)) return false;
    // The root's count and length words belong to its block.
    if (!walk.directories.Claim(4, kArchiveRootBlockStart - 4 + root.length())) return false;
    return VisitLevel(walk, root, 0, 0);
}

}  // namespace datafile
