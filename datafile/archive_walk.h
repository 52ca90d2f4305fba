// Walking the whole tree of an archive, directories included, for the verbs
// that take an archive apart: extract, test and the long listing. Every
// stored number is checked as the lookup checks it, and a directory block or
// entry record reached a second time (shared or looping) is damage, so the
// work is bounded by the archive's size. The walk either stops at the first
// damage or notes it and goes on with the entries it can still trust.
#pragma once

#include <cstdint>
#include <string>

#include "datafile/archive_file.h"

namespace datafile {

struct ArchiveWalkEntry {
    const char* path;     // '/'-separated, as stored
    const char* name;     // its last component
    std::uint32_t depth;  // 0 for an entry of the root
    bool isDirectory;
    std::uint32_t value;   // file: stored length; directory: entry count
    std::uint32_t offset;  // file: its stored bytes; directory: its header
    std::uint8_t flags;    // the entry's flag byte
};

class ArchiveWalkVisitor {
  public:
    virtual ~ArchiveWalkVisitor() = default;
    // A directory, before its entries.
    virtual void Directory(const ArchiveWalkEntry& /*entry*/) {}
    // A file whose stored bytes lie inside the archive.
    virtual void File(const ArchiveWalkEntry& entry) = 0;
    // Damage: `path` is the entry concerned and `what` says what is wrong,
    // such as "its directory block is damaged". For the root directory
    // `path` is "" and `what` a whole sentence, such as "its root directory
    // is damaged". A directory whose stored entry count is negative as a
    // signed number is damage: the lookup scans none of its entries.
    virtual void Damaged(const std::string& /*path*/, const char* /*what*/) {}
    // Damage of one file's record alone (its stored bytes pass the end of
    // the archive): the directory around it is sound. Damaged by default.
    virtual void DamagedFile(const ArchiveWalkEntry& entry, const char* what) {
        Damaged(entry.path, what);
    }
};

// Visits the tree depth first in table order. False when any damage was
// found; with `goOn` the walk goes past it to the other entries.
bool WalkArchive(ArchiveFile& archive, ArchiveWalkVisitor& visitor, bool goOn);

}  // namespace datafile
