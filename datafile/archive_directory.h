// Reading one directory level of an archive, with every stored number checked
// against the block and the archive's size. Shared by the lookup and the lister.
#pragma once

#include <cstdint>

#include "datafile/archive_file.h"
#include "datafile/archive_format.h"

namespace datafile {

struct ArchiveRecord {
    std::uint32_t value;   // stored length (file) or entry count (directory)
    std::uint32_t offset;  // absolute offset of the file's bytes or the subdirectory header
    std::uint8_t flags;
    // Inside the directory's block; its terminator is not checked, so a
    // reader must stay within the `nameRoom` bytes up to the block's end.
    const char* name;
    std::uint32_t nameRoom;
    std::uint32_t at;  // offset of the record in its block
    bool IsDirectory() const { return (flags & kArchiveEntryDirectory) != 0; }
};

// Compares the record's name with `wanted` byte by byte, stopping at the
// first difference, at the terminator or at the block's end. Checking the
// terminator first would scan a long shared name once per record.
enum class NameComparison { Equal, Different, PastBlock };
NameComparison CompareRecordName(const ArchiveRecord& record, const char* wanted);

// One directory level read into memory as plain bytes.
class ArchiveDirectory {
  public:
    ArchiveDirectory() = default;
    ~ArchiveDirectory();
    ArchiveDirectory(const ArchiveDirectory&) = delete;
    ArchiveDirectory& operator=(const ArchiveDirectory&) = delete;

    // Reads the root level from the archive header.
    bool ReadRoot(ArchiveFile& archive);
    // Reads the level of a directory record, replacing the one held.
    bool ReadSubdirectory(ArchiveFile& archive, const ArchiveRecord& directory);

    // Entries to scan: none for a count that is negative as a signed number.
    std::uint32_t count() const { return count_; }
    // Whether the stored count was negative as a signed number: the lookup
    // scans no entries, and the verbs that check an archive call it damage.
    bool countNegative() const { return countNegative_; }
    // Record `index` (below count()); false when its table entry or its
    // fixed part and at least one byte of name run past the end of the block.
    bool Record(std::uint32_t index, ArchiveRecord* record) const;

    // Where the block lies in the archive, and how long it is.
    std::uint32_t start() const { return start_; }
    std::uint32_t length() const { return length_; }

  private:
    // Reads a block of `length` bytes that starts at `start`, where the file
    // pointer already is; refuses one that cannot hold `count` table entries
    // or would pass the end of the archive.
    bool ReadBlock(ArchiveFile& archive, std::uint32_t start, std::uint32_t count,
                   std::uint32_t length);
    void Release();

    std::uint8_t* block_ = nullptr;
    std::uint32_t start_ = 0;
    std::uint32_t length_ = 0;
    std::uint32_t count_ = 0;
    bool countNegative_ = false;
};

// Moves the archive's file pointer to `offset` and checks that it got there.
bool SeekArchive(ArchiveFile& archive, std::uint32_t offset);

// Whether a file record's stored bytes lie inside the archive.
bool StoredBytesInside(const ArchiveFile& archive, const ArchiveRecord& file);

}  // namespace datafile
