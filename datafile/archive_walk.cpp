/*
 * Checks an archive's directory tree while reporting it depth first to a visitor. WalkArchive
 * reads the root, then VisitLevel recurses, with one Walk shared by every level for the path
 * buffer, the claimed directory ranges and the outcome. Damage clears whole and answers goOn, so a
 * false from VisitLevel means only that the walk stops, while the result is taken from whole.
 */
#include "datafile/archive_walk.h"

#include <cstring>

#include "datafile/archive_directory.h"
#include "datafile/archive_format.h"
#include "datafile/claimed_ranges.h"

namespace datafile {

namespace {

struct Walk {
    ArchiveFile& archive;
    ArchiveWalkVisitor& visitor;
    bool goOn;
    bool whole = true;
    ClaimedRanges directories;
    char path[kArchivePathBuffer];
};

// Notes damage; true when the walk goes on.
bool Damage(Walk& walk, const std::string& path, const char* what) {
    walk.whole = false;
    walk.visitor.Damaged(path, what);
    return walk.goOn;
}

// The name's null is looked for only within the unclaimed bytes after the record's start, so a
// name cannot run into the table or another record. What is then claimed is the fixed part, the
// name and its null: a 5-byte name takes kArchiveRecordFixedSize + 6.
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
// bytes of walk.path. False when the walk is to stop.
bool VisitLevel(Walk& walk, const ArchiveDirectory& directory, std::size_t length,
                std::uint32_t depth) {
    // Copied because the entries below overwrite walk.path from length on, while later damage at
    // this level must still be reported under its own path.
    std::string here(walk.path, length);
    bool root = depth == 0;
    // The lookup scans no entry of such a directory: every file below it is
    // out of reach, which pack never writes.
    if (directory.countNegative()) {
        return Damage(walk, here,
                      root ? "its root directory's entry count is negative as a signed number"
                           : "its entry count is negative as a signed number");
    }
    ClaimedRanges level;
    // The table at the front of the block, 4 bytes an entry, is claimed before any record so that
    // none can overlap it.
    if (!level.Claim(0, directory.count() * 4)) {
        return Damage(walk, here,
                      root ? "its root directory is damaged" : "its directory block is damaged");
    }
    for (std::uint32_t i = 0; i < directory.count(); ++i) {
        ArchiveRecord record;
        std::size_t nameLength = 0;
        if (!directory.Record(i, &record) || !ClaimRecord(level, record, &nameLength)) {
            // The table's other entries may still be sound.
            if (!Damage(walk, here,
                        root ? "an entry record of its root directory is damaged"
                             : "an entry record of its directory is damaged")) {
                return false;
            }
            continue;
        }
        // Below the root a separator comes first: after "A/BC" (length 4) a name starts at 5, and
        // 3 bytes of it put the null at index 8, which must still lie inside the buffer.
        std::size_t start = depth == 0 ? 0 : length + 1;
        if (depth + 1 > kArchiveMaxComponents || start + nameLength >= kArchivePathBuffer) {
            if (!Damage(walk, here,
                        root ? "its root directory holds a path longer than a lookup reaches"
                             : "holds a path deeper or longer than a lookup reaches")) {
                return false;
            }
            continue;
        }
        if (depth != 0) walk.path[length] = '/';
        std::memcpy(walk.path + start, record.name, nameLength + 1);
        ArchiveWalkEntry entry{walk.path,    walk.path + start, depth,       record.IsDirectory(),
                               record.value, record.offset,     record.flags};
        if (record.IsDirectory()) {
            ArchiveDirectory child;
            // The extra 4 bytes are the header ahead of the block. Claiming before the recursion
            // is what ends a loop of directories.
            if (!child.ReadSubdirectory(walk.archive, record) ||
                !walk.directories.Claim(record.offset, 4 + child.length())) {
                if (!Damage(walk, walk.path, "its directory block is damaged")) return false;
                continue;
            }
            walk.visitor.Directory(entry);
            if (!VisitLevel(walk, child, start + nameLength, depth + 1)) return false;
        } else if (!StoredBytesInside(walk.archive, record)) {
            walk.whole = false;
            walk.visitor.DamagedFile(entry, "its stored bytes pass the end of the archive");
            if (!walk.goOn) return false;
        } else {
            walk.visitor.File(entry);
        }
    }
    return true;
}

}  // namespace

bool WalkArchive(ArchiveFile& archive, ArchiveWalkVisitor& visitor, bool goOn) {
    Walk walk{archive, visitor, goOn, true, {}, {}};
    ArchiveDirectory root;
    // Claims from offset 4 to the end of the root block, so a subdirectory that points back into
    // the root is refused.
    if (!root.ReadRoot(archive) ||
        !walk.directories.Claim(4, kArchiveRootBlockStart - 4 + root.length())) {
        Damage(walk, "", "its root directory is damaged");
        return false;
    }
    VisitLevel(walk, root, 0, 0);
    return walk.whole;
}

}  // namespace datafile
