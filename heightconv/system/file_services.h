// The file services the converters stand on, in our own terms.
//
// The converters were designed against the Windows file API, and these calls
// promise exactly the parts of it that they rely on, on every platform:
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
//     writing, whoever the caller is (FileError::AccessDenied);
//     but a file that an open with CreateNew made is that open's to write,
//     whatever mode the umask gave it (0222, 0277).
//   * Read and Write move the whole count in one call; they loop over
//     partial transfers internally and come back short only at end of file or
//     on an error.
//   * Replace puts a complete temporary in place of a file in one atomic
//     step: an opener finds the old file or the new one, never a part or
//     nothing. Temporaries are the run's own (see replacement_file.h).
//     The temporary's content and attributes are on the disk before it
//     takes the name; the name itself is on the disk after FlushEntry.
//
// The methods avoid the names of Windows API functions, which <windows.h>
// turns into macros.
//
// Names are narrow-character paths as the platform takes them: on POSIX the
// file system's bytes, '/' alone separating directories (a backslash is part
// of a name); on Windows the process's ANSI code page, which the programs'
// manifests declare to be UTF-8, '/' and '\' both separating.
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

namespace heightconv::system {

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
    TooLarge,  // 4 GiB or more: beyond 32-bit sizes
    Io,
};

// Name of an error for messages, such as "sharing violation".
const char* DescribeError(FileError error);

// A temporary of the run's own, beside the file it is to replace (see
// replacement_file.h); `name` is empty for an unnamed one.
struct TemporaryFile {
    Handle file = 0;
    std::string name;
    // The target's directory takes no new name in the target's place (it
    // cannot be written, it is sticky and the target another user's, it is
    // append-only): the temporary lies elsewhere, unnamed, and Replace
    // writes its content into the held file, or into the file it creates at
    // a missing name, once it is complete.
    bool inPlace = false;
};

// What Replace puts the temporary in place of.
enum class ReplaceTarget {
    HeldFile,  // the regular file `hold` has open: replaced; the new file
               // gets its owner, group, mode, extended attributes (as
               // Debian's /etc/xattr.conf says) and ACL
    Missing,   // nothing: the temporary is placed without replacing, and a
               // name that appeared meanwhile fails with AlreadyExists
    Link,      // a symbolic link: replaced; the file it led to stays
};

// Whether `kind` is a regular file that the replacement holds.
inline bool IsHeld(ReplaceTarget kind) { return kind == ReplaceTarget::HeldFile; }

// What a name is, links not followed.
enum class PathKind { Missing, File, Link, Directory, Other };

// Which file a name or an open handle is, whatever spelling reached it: the
// device and inode on POSIX, the volume serial number and file index on
// Windows. Two names that lead to one file (a hard link, a symbolic link,
// "sub/../a.raw") have equal identities.
struct FileIdentity {
    bool exists = false;  // false: the name leads to nothing
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool SameAs(const FileIdentity& other) const {
        return exists && other.exists && volume == other.volume && file == other.file;
    }
};

enum class StandardStream { Input, Output };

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
    // points (a cloud file's placeholder) are what they stand for. A device
    // (NUL, CON, /dev/null) is Other on both.
    virtual bool Inspect(const char* path, PathKind* kind) = 0;
    // What `path` leads to, links followed (never PathKind::Link): a link
    // that leads nowhere is Missing.
    virtual bool Examine(const char* path, PathKind* kind) = 0;
    // The name that an open for writing of `path` reaches, every symbolic
    // link on the way followed, also when the last one leads to a name that
    // does not exist yet; spelled from the folder of the last link.
    virtual bool ResolvePath(const char* path, std::string* resolved) = 0;
    // `path` made absolute against the working directory, links left as
    // they are; a path that is absolute already comes back byte for byte.
    virtual bool AbsolutePath(const char* path, std::string* absolute) = 0;

    // Opens for writing what Inspect calls PathKind::Other (a device, a
    // FIFO) as it is, without waiting: a FIFO without a reader fails.
    virtual bool OpenStream(const char* path, Handle* out) = 0;

    // The identity of an open file.
    virtual bool IdentifyHandle(Handle file, FileIdentity* identity) = 0;
    // The identity of what `path` leads to, links followed; `exists` false
    // (and success) when it leads to nothing.
    virtual bool Identify(const char* path, FileIdentity* identity) = 0;

    // Durability: what a power cut may take (see replacement_file.h).
    //
    // Puts the directory entry that `path` names on the disk: its creation,
    // removal or rename, by flushing the directory that holds it (the name
    // itself need not exist any more). Returns when the disk has it.
    virtual bool FlushEntry(const char* path) = 0;

    // Standard input or output as a file: a handle of its own on the
    // process's stream (which stays open when the handle is closed), read or
    // written like any other; a pipe's end is its end of file. No lock is
    // taken. Fails with InvalidFile when the process has no such stream.
    virtual bool OpenStandardStream(StandardStream stream, Handle* out) = 0;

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

}  // namespace heightconv::system
