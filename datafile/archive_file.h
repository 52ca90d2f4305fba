// Mounted archives: one file holding a tree of directories and files, which
// DataFile::Open searches for a read open of a name missing on disk.
//
// The directories of an archive are always scrambled; its files are stored
// with the archive's own transforms (archiveFlags). Stored numbers are
// checked against the directory block and the archive's size before they are
// used, so a damaged archive gives "not found" rather than a read out of
// bounds or an allocation larger than the archive.
#pragma once

#include <cstdint>

#include "datafile/data_file.h"
#include "platform/file_services.h"

// The result of a successful lookup.
struct ArchiveEntryInfo {
    // The stored length, or the length of the loaded content after the
    // archive's transforms when the lookup loaded it.
    std::uint32_t size;
    // The entry's flag byte; never has the directory bit.
    std::uint32_t flags;
    // Absolute offset of the stored bytes in the archive.
    std::uint32_t offset;
};

namespace datafile {

// Why ArchiveFile::Open refused an archive.
enum class ArchiveOpenProblem {
    None,
    NotOpened,     // the file could not be opened or measured; see error
    TooShort,      // shorter than the archive header
    UnknownFlags,  // the flags word has bits other than DF_SCRAMBLED and DF_COMPRESSED
    NotMapped,     // no read-only view could be made; see error
    NoMemory,
    NotSpooled,  // standard input could not be held in a temporary file; see error
};

struct ArchiveOpenFailure {
    ArchiveOpenProblem problem = ArchiveOpenProblem::None;
    platform::FileError error = platform::FileError::None;
    std::uint32_t flags = 0;  // the flags word read, for UnknownFlags
};

// Words of a problem for messages, such as "is shorter than an archive header".
const char* DescribeArchiveOpenProblem(ArchiveOpenProblem problem);

}  // namespace datafile

class ArchiveFile {
  public:
    ArchiveFile() = default;
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // Opens the archive for reading, reads its flags and maps all of it
    // read-only. Closes first when already open.
    bool Open(const char* path, datafile::ArchiveOpenFailure* failure = nullptr);
    // Opens the archive that `file` is open on for reading, such as a
    // temporary that holds standard input. The handle stays the caller's:
    // Close leaves it open, and it must outlive the archive.
    bool OpenBorrowed(platform::Handle file, datafile::ArchiveOpenFailure* failure = nullptr);
    // Releases the handle and the view. Every DataFile opened mapped from
    // this archive must have been closed first: its image is this view.
    void Close();

    // Finds `path` ('/' and '\' separate, letter case ignored). With `out`
    // not null, also loads the file's content after the archive's transforms
    // into a new heap buffer stored at *out (null for empty content), owned by
    // the caller from then on. Gives the one static result record, valid until
    // the next lookup of any archive, or null when the path is not found.
    ArchiveEntryInfo* Lookup(const char* path, std::uint8_t** out);
    // Reads `length` bytes at the file pointer and unscrambles them as one unit.
    bool ReadDir(void* buffer, std::uint32_t length);
    // Reads *length bytes at the file pointer into *buffer, then applies
    // `flags`: unscrambles with DF_SCRAMBLED; with DF_COMPRESSED decodes the
    // envelope into a new buffer that replaces *buffer and *length.
    bool ReadEntry(std::uint8_t** buffer, std::uint32_t* length, std::uint32_t flags);

    // Null while the archive is not open; the lookup moves its file pointer.
    datafile::HandleHolder* fileHandle = nullptr;
    // A read-only view of the whole archive, for mapped opens.
    const std::uint8_t* mappedBase = nullptr;
    std::uint32_t archiveFlags = 0;
    // The archive's size when it was opened, the bound of every stored number.
    std::uint32_t fileSize = 0;

  private:
    bool OpenOn(platform::Handle file, datafile::ArchiveOpenFailure* failure);

    bool borrowed_ = false;  // fileHandle is the caller's, left open by Close
};

struct ArchiveNode {
    ArchiveFile* archive;
    ArchiveNode* next;
    std::uint8_t enabled;  // zero: the archive is skipped
};

// The mounted archives, searched in order; null while none is mounted.
extern ArchiveNode* g_archiveList;
