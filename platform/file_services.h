// The file services the data file layer stands on, in our own terms.
//
// The layer was designed against the Windows file API, and these calls promise
// exactly the parts of it that the layer relies on, on every platform:
//
//   * Sharing. Every open takes a sharing mode. An exclusive open keeps every
//     other opener out, other opens in the same process included; a shared-read
//     open admits further shared-read opens and no open of ours for writing.
//     A source opened for reading so shares with writers that share reading,
//     as the C runtime's stream opens do: another program that keeps the file
//     open for writing (a generator) does not keep it from being read, nor
//     does reading keep that program out (POSIX: the locks are advisory, and
//     other programs take none). An open that the sharing rules refuse fails
//     with FileError::SharingViolation.
//   * Only regular files are opened, and never in a way that blocks: a
//     directory, a FIFO or a device fails with FileError::AccessDenied.
//   * Read-only files (the owner's write bit clear) cannot be opened for
//     writing or deleted, whoever the caller is (FileError::AccessDenied);
//     but a file that an open with CreateNew made is that open's to write,
//     whatever mode the umask gave it (0222, 0277).
//   * Read and Write move the whole count in one call; they loop over
//     partial transfers internally and come back short only at end of file or
//     on an error.
//   * Move never replaces an existing target (FileError::AlreadyExists), and
//     never moves a file that any opener holds open (SharingViolation).
//   * Replace puts a complete temporary in place of a file in one atomic
//     step: an opener finds the old file or the new one, never a part or
//     nothing. Temporaries are the run's own (see replacement_file.h).
//     The temporary's content and attributes are on the disk before it
//     takes the name; the name itself is on the disk after FlushEntry.
//   * A hold holds the name: an open that has taken its sharing lock is on
//     the file the name refers to, even when the name was replaced meanwhile.
//   * An empty file cannot be mapped (FileError::InvalidFile).
//   * A directory is listed with each entry's kind, links followed, as
//     FindFirstFile and the attributes of what an entry leads to tell it.
//
// The methods avoid the names of Windows API functions, which <windows.h>
// turns into macros.
//
// Names are narrow-character paths in which both '/' and '\' separate
// directories. On POSIX they are the file system's bytes, and every call turns
// '\' into '/'. On Windows they are in the process's ANSI code page, which the
// programs' manifests declare to be UTF-8, so that every name Windows can
// show has a narrow spelling.
//
// Every call reports success as a boolean; the reason of the last failure is
// kept per thread and read with LastError(). Nothing here prints or throws.
//
// All calls go through the process's current FileServices object, which is the
// platform's own unless a test has put a wrapper in its place (see
// ScopedFileServices), so that any operation can be made to fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// A platform handle: a file descriptor on POSIX, a HANDLE on Windows.
using Handle = std::intptr_t;

enum class Access { Read, ReadWrite };
enum class Share { Exclusive, Read };
enum class Disposition {
    OpenExisting,  // fail when the file is missing
    OpenAlways,    // create the file when it is missing
    CreateNew,     // create the file; fail with AlreadyExists when it exists
};

enum class FileError {
    None,
    NotFound,
    AccessDenied,
    SharingViolation,
    AlreadyExists,
    InvalidFile,
    DiskFull,
    OutOfMemory,
    TooLarge,  // 4 GiB or more: beyond the 32-bit sizes of the layer
    Io,
};

// Name of an error for messages, such as "sharing violation".
const char* DescribeError(FileError error);

// What a directory entry is, links followed.
enum class EntryKind {
    File,
    Directory,
    Other,    // a device, a FIFO, a socket
    Unknown,  // what it is could not be found out, such as a link that leads nowhere
};

// A temporary of the run's own, beside the file it is to replace (see
// replacement_file.h); `name` is empty for an unnamed one, and for one made
// by CreateTemporaryAt an entry of `directory` rather than a path.
struct TemporaryFile {
    Handle file = 0;
    std::string name;
    // The target's directory takes no new name in the target's place (it
    // cannot be written, it is sticky and the target another user's, it is
    // append-only): the temporary lies elsewhere, unnamed, and Replace
    // writes its content into the held file, or into the file it creates at
    // a missing name, once it is complete.
    bool inPlace = false;
    // Set by CreateTemporaryAt: the directory that `name` is an entry of.
    bool inDirectory = false;
    Handle directory = 0;
};

// What Replace puts the temporary in place of.
enum class ReplaceTarget {
    HeldFile,       // the regular file `hold` has open: replaced; the new file
                    // gets its owner, group, mode, extended attributes (as
                    // Debian's /etc/xattr.conf says) and ACL
    HeldFileAsNew,  // the regular file `hold` has open: replaced by a new
                    // file, nothing of the old one copied (KESTRAM's output,
                    // which it deletes and creates anew)
    CreatedFile,    // the empty file Begin created at the name, which `hold`
                    // has open: replaced as HeldFileAsNew; when Replace fails
                    // it is removed while still held, if the name still
                    // refers to it
    Missing,        // nothing: the temporary is placed without replacing, and a
                    // name that appeared meanwhile fails with AlreadyExists
    Link,           // a symbolic link: replaced; the file it led to stays
};

// Whether `kind` is a regular file that the replacement holds.
inline bool IsHeld(ReplaceTarget kind) {
    return kind == ReplaceTarget::HeldFile || kind == ReplaceTarget::HeldFileAsNew ||
           kind == ReplaceTarget::CreatedFile;
}

// What a name is, links not followed.
enum class PathKind { Missing, File, Link, Directory, Other };

struct DirectoryEntry {
    std::string name;     // the narrow spelling; empty when `spelled` is false
    bool spelled = true;  // false for a name without a narrow spelling (see NarrowName)
    bool link = false;    // a symbolic link (or other name surrogate); `kind` is what it leads to
    EntryKind kind = EntryKind::Unknown;
    std::uint64_t size = 0;             // a file's whole size, also past 4 GiB
    FileError error = FileError::None;  // why the kind is Unknown
};

// Which file an open handle or a directory entry is, on its volume: two
// names of one file give equal identities.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

enum class StandardStream { Input, Output };

// What OpenAt or OpenDirectory found under a name.
struct EntryStatus {
    bool opened = false;                  // false only for a link that was not to be followed
    bool link = false;                    // the name is a symbolic link (or other name surrogate)
    EntryKind kind = EntryKind::Unknown;  // of what was opened
    std::uint64_t size = 0;               // a file's whole size, also past 4 GiB
    FileIdentity identity;                // of what was opened
};

class FileServices {
  public:
    virtual ~FileServices() = default;

    virtual bool Open(const char* path, Access access, Share share, Disposition disposition,
                      Handle* out) = 0;
    virtual bool Close(Handle file) = 0;

    // The file's size; fails with FileError::TooLarge from 4 GiB on, which
    // 32 bits cannot hold.
    virtual bool Size(Handle file, std::uint32_t* size) = 0;
    // Reads up to `count` bytes at the file pointer; `*done` is what arrived.
    virtual bool Read(Handle file, void* buffer, std::uint32_t count, std::uint32_t* done) = 0;
    // Writes `count` bytes at the file pointer; `*done` is what was written.
    virtual bool Write(Handle file, const void* buffer, std::uint32_t count,
                       std::uint32_t* done) = 0;
    // Moves the file pointer to `offset` from the start; `*now` is the new position.
    virtual bool Seek(Handle file, std::uint32_t offset, std::uint32_t* now) = 0;
    // Last-write time in 100-nanosecond intervals since 1 January 1601 UTC.
    virtual bool WriteTime(Handle file, std::uint64_t* fileTime) = 0;

    // A read-only mapping of the whole file, then a read-only view of all of it.
    // The view stays valid after the mapping and the file are closed, until it
    // is unmapped; `length` must be the file's size when it was mapped.
    virtual bool CreateMapping(Handle file, Handle* mapping) = 0;
    virtual bool CloseMapping(Handle mapping) = 0;
    virtual bool MapView(Handle mapping, const std::uint8_t** view) = 0;
    virtual bool UnmapView(const std::uint8_t* view, std::uint32_t length) = 0;

    // A move to another volume copies the file, puts the copy on the disk
    // under the new name, and only then removes the old one; within one
    // volume, FlushEntry of both names makes the move durable.
    virtual bool Move(const char* from, const char* to) = 0;
    virtual bool MakeDirectory(const char* path) = 0;
    // Fails for a missing file, a directory, a read-only file and a file that
    // any opener holds open. Removes only what it found at the name: a file
    // another program put there while it acted stays, and the call fails
    // with SharingViolation (POSIX: the name is renamed aside, tested and
    // then removed; Windows: DeleteFileA).
    virtual bool Remove(const char* path) = 0;
    // Removes the symbolic link (Windows: symbolic link or junction) at
    // `path`, and only while the name is that link: a file another program
    // saved there since fails the call with SharingViolation and stays
    // (POSIX: renamed aside, tested, unlinked; Windows: opened as the link
    // itself, tested and deleted through that handle).
    virtual bool RemoveLink(const char* path) = 0;
    // Removes the name `path` of the file that `hold`, an exclusive open of
    // it, still holds, and only while the name refers to that file (device
    // and inode on POSIX; on Windows through the held handle, which keeps
    // the name from being replaced); read-only or not. Closes the hold
    // whatever the outcome. Fails, leaving it, when another file has taken
    // the name (SharingViolation) or the directory refuses the removal.
    virtual bool RemoveHeld(const char* path, Handle hold) = 0;
    // A new, empty temporary for `target`, open for reading and writing at
    // offset 0, that no other opener can reach: in the directory of
    // `target`, or, where that directory takes no new name in the place of
    // the held file `kind` names (see TemporaryFile::inPlace), elsewhere.
    // Fails where nothing can be made at `target` at all: a Link or Missing
    // target the directory will not let be replaced or created.
    virtual bool CreateTemporary(const char* target, ReplaceTarget kind,
                                 TemporaryFile* temporary) = 0;
    // Puts the complete `temporary` at `target` as `kind` says, in one step,
    // its content and attributes flushed to the disk before it takes the
    // name (FlushEntry(target) then makes the name durable).
    // Consumes the temporary (in place, or discarded on failure; its handle
    // closed either way) and, for a held kind, the hold: closed whatever the
    // outcome, after the new file is in place where the platform allows that
    // (POSIX), just before it where an open file cannot be replaced
    // (Windows). Fails, changing nothing at `target`, when `target` is no
    // longer what `kind` says, is a directory or is read-only (HeldFile).
    // An inPlace temporary's content is written into the held file instead
    // (see replacement_file.h).
    virtual bool Replace(TemporaryFile* temporary, const char* target, ReplaceTarget kind,
                         Handle hold) = 0;
    // Closes the temporary and removes its name, if it has one and the name
    // still leads to it.
    virtual bool DiscardTemporary(TemporaryFile* temporary) = 0;
    // What `path` is, links not followed. Fails only when that cannot be found out.
    // On Windows only symbolic links and junctions are links; other reparse
    // points (a cloud file's placeholder) are what they stand for.
    virtual bool Inspect(const char* path, PathKind* kind) = 0;
    // The entries of the directory `path`, "." and ".." left out, in no set
    // order. Fails, with NotFound, for a missing path and for one that is no
    // directory, and for a directory that cannot be read.
    virtual bool ListDirectory(const char* path, std::vector<DirectoryEntry>* entries) = 0;
    // The absolute path of what `path` names, every link on the way resolved,
    // as a narrow name. Fails for a path that leads nowhere.
    virtual bool ResolvePath(const char* path, std::string* resolved) = 0;

    // Writing where a walk checked: each of these acts on the entry `name`
    // (one component: no separator, not "." or "..") of the open `directory`
    // (a handle from OpenDirectory or OpenAt), never through a symbolic link
    // at `name`, and looks up no other name, so that a directory on the way
    // swapped for a link after it was opened cannot send anything elsewhere.
    // (On Windows, see file_services_win32.cpp for what remains.)
    //
    // Open of the entry as Open does; a link at `name` fails with
    // AccessDenied, a directory as ever.
    virtual bool OpenFileAt(Handle directory, const char* name, Access access, Share share,
                            Disposition disposition, Handle* out) = 0;
    // Inspect of the entry.
    virtual bool InspectAt(Handle directory, const char* name, PathKind* kind) = 0;
    // MakeDirectory of the entry; AlreadyExists when any name is there.
    virtual bool MakeDirectoryAt(Handle directory, const char* name) = 0;
    // CreateTemporary in `directory` itself, for a target there. The
    // temporary's `directory` is set; the handle must stay open until the
    // temporary is consumed (ReplaceAt, Replace or DiscardTemporary).
    virtual bool CreateTemporaryAt(Handle directory, TemporaryFile* temporary) = 0;
    // Replace of a temporary from CreateTemporaryAt on the same directory:
    // puts it at the entry `name` as `kind` says, with every promise of
    // Replace.
    virtual bool ReplaceAt(TemporaryFile* temporary, Handle directory, const char* name,
                           ReplaceTarget kind, Handle hold) = 0;

    // Walking a tree so that what is read is what was checked: a directory
    // is opened once and each of its entries relative to that handle, so no
    // name on the way is looked up again. Handles are released with Close.
    //
    // Opens the directory `path` for walking, links on the way followed (the
    // caller named it); fails with NotFound for a path that is no directory.
    virtual bool OpenDirectory(const char* path, Handle* out, EntryStatus* status) = 0;
    // Opens the entry `name` (one component) of the open `directory`: a
    // directory for walking, a file for reading as Open(Read, Share::Read)
    // does, anything else (a device, a FIFO) without blocking, for the caller
    // to close. A link is followed only when `followLink`; otherwise the call
    // succeeds with status->opened false and no handle.
    virtual bool OpenAt(Handle directory, const char* name, bool followLink, Handle* out,
                        EntryStatus* status) = 0;
    // ListDirectory of an open directory.
    virtual bool ListDirectoryAt(Handle directory, std::vector<DirectoryEntry>* entries) = 0;
    // ResolvePath of what an open handle refers to, wherever it was reached from.
    virtual bool ResolveHandle(Handle handle, std::string* resolved) = 0;

    // Durability: what a power cut may take (see replacement_file.h).
    //
    // Puts what was written through the open `file` on the disk, with its
    // size and attributes; for a directory opened with OpenDirectory, its
    // entries. Returns when the disk has them.
    virtual bool Flush(Handle file) = 0;
    // Puts the directory entry that `path` names on the disk: its creation,
    // removal or rename, by flushing the directory that holds it (the name
    // itself need not exist any more). Returns when the disk has it.
    virtual bool FlushEntry(const char* path) = 0;

    // Standard input or output as a file: a handle of its own on the
    // process's stream (which stays open when the handle is closed), read or
    // written like any other; a pipe's end is its end of file. `status` says
    // what the stream is: a regular file (kind File, with its size and
    // identity), a directory, or Other (a pipe, a terminal, a device). No
    // lock is taken. Fails with InvalidFile when the process has no such
    // stream.
    virtual bool OpenStandardStream(StandardStream stream, Handle* out, EntryStatus* status) = 0;

    virtual FileError LastError() = 0;
};

// The platform's own implementation, always available.
FileServices& NativeFileServices();

// The implementation every caller uses: the native one unless replaced.
FileServices& Files();

// Puts `replacement` in place of the current services for its own lifetime.
class ScopedFileServices {
  public:
    explicit ScopedFileServices(FileServices& replacement);
    ~ScopedFileServices();
    ScopedFileServices(const ScopedFileServices&) = delete;
    ScopedFileServices& operator=(const ScopedFileServices&) = delete;

  private:
    FileServices* previous_;
};

// The path that a narrow name names, for the standard library's file system
// calls; separators as the calls above read them.
std::filesystem::path NativePath(const char* name);

// The narrow spelling of a name found on disk. False when the name has none,
// which on Windows means a name outside the ANSI code page (or no valid
// UTF-16); nothing lossy is ever handed out.
bool NarrowName(const std::filesystem::path& native, std::string* narrow);

}  // namespace platform
