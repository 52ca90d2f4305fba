// POSIX implementation of the file services.
//
// Windows sharing modes become open-file-description locks: every open takes
// flock(LOCK_SH) for a shared-read open or flock(LOCK_EX) for an exclusive one,
// without waiting. Because the lock belongs to the open file description, two
// opens in the same process exclude each other just as two processes do.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_services.h"
#include "platform/posix/directory_listing_posix.h"
#include "platform/posix/directory_walk_posix.h"
#include "platform/posix/durable_flush_posix.h"
#include "platform/posix/errno_to_file_error.h"
#include "platform/posix/no_replace_move.h"
#include "platform/posix/posix_name.h"
#include "platform/posix/temporary_file_posix.h"

namespace platform {
namespace {

// Seconds between 1 January 1601 and 1 January 1970.
constexpr std::uint64_t kEpochDifferenceSeconds = 11644473600ULL;
// File times count units of 100 nanoseconds, so ten million of them make a second.
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;

// One value per thread, so a failure on one thread does not overwrite the error that another is
// about to read.
thread_local FileError t_lastError = FileError::None;

bool Fail(FileError error) {
    t_lastError = error;
    return false;
}

// Reads errno at once, so no call that may change errno can stand between the failure and this
// one.
bool FailErrno() { return Fail(FileErrorFromErrno(errno)); }

bool Succeed() {
    t_lastError = FileError::None;
    return true;
}

// Turns the FileError of a helper into the bool that the interface returns, and records it for
// LastError on the way.
bool Result(FileError error) { return error == FileError::None ? Succeed() : Fail(error); }

// Opens and removals whose name keeps being replaced under them give up
// after this many tries, as if the file were held.
constexpr int kHoldAttempts = 8;

// Looks at the owner's write bit alone, not at who is asking: a file of mode 0464 counts as
// read-only here even for a group member who may write it.
bool OwnerMayWrite(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

// A Handle is the descriptor number itself; there is no table in between to keep in step.
int FileDescriptor(Handle handle) { return static_cast<int>(handle); }

// Keeps no data members: handles are descriptors and the last error is per thread, so one instance
// can serve several threads. The opens and the removal of a regular file work in rounds: a helper
// opens the file, locks it and checks that the name still refers to it, and its HoldOutcome
// decides whether to finish, fail or try again.
class PosixFileServices final : public FileServices {
  public:
    bool Open(const char* name, Access access, Share share, Disposition disposition,
              Handle* out) override {
        PosixName path(name);
        if (!path.Fits()) return FailErrno();
        // A name replaced between the open and the lock leaves the lock on a
        // file the name no longer refers to; the open then starts again.
        for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
            int fd = -1;
            HoldOutcome outcome = OpenAndLock(path.c_str(), access, share, disposition, &fd);
            // The helper has already recorded the error, so a plain return keeps it for LastError.
            if (outcome == HoldOutcome::Failed) return false;
            if (outcome == HoldOutcome::Held) {
                *out = fd;
                return Succeed();
            }
            // The file created by CreateNew was replaced: the name exists now.
            if (disposition == Disposition::CreateNew) return Fail(FileError::AlreadyExists);
        }
        return Fail(FileError::SharingViolation);
    }

    bool Close(Handle file) override {
        // The lock belongs to the open file description, so it outlasts this close while a mapping
        // made from the handle is still open.
        if (::close(FileDescriptor(file)) != 0) return FailErrno();
        return Succeed();
    }

    bool Size(Handle file, std::uint32_t* size) override {
        struct stat st;
        if (::fstat(FileDescriptor(file), &st) != 0) return FailErrno();
        // The interface carries sizes in 32 bits: 4294967295 bytes still fit, and one byte more
        // gives TooLarge instead of a size cut to 0.
        if (static_cast<std::uint64_t>(st.st_size) > UINT32_MAX) return Fail(FileError::TooLarge);
        *size = static_cast<std::uint32_t>(st.st_size);
        return Succeed();
    }

    // Goes on until `count` bytes are in, since one read may give fewer. Reaching the end of the
    // file is a success with *done below `count`; after an error *done tells how much arrived
    // before it.
    bool Read(Handle file, void* buffer, std::uint32_t count, std::uint32_t* done) override {
        auto* at = static_cast<char*>(buffer);
        std::uint32_t total = 0;
        while (total < count) {
            ssize_t got = ::read(FileDescriptor(file), at + total, count - total);
            if (got < 0) {
                // A signal interrupted the call before any byte was moved, so the same range is
                // asked for again.
                if (errno == EINTR) continue;
                *done = total;
                return FailErrno();
            }
            if (got == 0) break;
            total += static_cast<std::uint32_t>(got);
        }
        *done = total;
        return Succeed();
    }

    // Repeats short writes until all bytes are out. On failure *done holds the number already
    // written, and the file position has moved by as much.
    bool Write(Handle file, const void* buffer, std::uint32_t count, std::uint32_t* done) override {
        const auto* at = static_cast<const char*>(buffer);
        std::uint32_t total = 0;
        while (total < count) {
            ssize_t put = ::write(FileDescriptor(file), at + total, count - total);
            if (put < 0) {
                if (errno == EINTR) continue;
                *done = total;
                return FailErrno();
            }
            // A write that takes nothing and reports no error would keep this loop going forever,
            // so it ends as a full disk.
            if (put == 0) {
                *done = total;
                return Fail(FileError::DiskFull);
            }
            total += static_cast<std::uint32_t>(put);
        }
        *done = total;
        return Succeed();
    }

    // Offsets count from the start of the file. Seeking past the end succeeds, and the file does
    // not grow until something is written there.
    bool Seek(Handle file, std::uint32_t offset, std::uint32_t* now) override {
        off_t at = ::lseek(FileDescriptor(file), static_cast<off_t>(offset), SEEK_SET);
        if (at < 0) return FailErrno();
        *now = static_cast<std::uint32_t>(at);
        return Succeed();
    }

    bool WriteTime(Handle file, std::uint64_t* fileTime) override {
        struct stat st;
        if (::fstat(FileDescriptor(file), &st) != 0) return FailErrno();
        // A time before 1601 has no unsigned file time. Refusing it here keeps the sum below from
        // going negative and wrapping to a huge value.
        if (st.st_mtim.tv_sec < -static_cast<std::int64_t>(kEpochDifferenceSeconds)) {
            return Fail(FileError::InvalidFile);
        }
        // For 500 nanoseconds after the start of 1970, `seconds` is 11644473600 and the result
        // 116444736000000000 + 5.
        std::uint64_t seconds = static_cast<std::uint64_t>(
            st.st_mtim.tv_sec + static_cast<std::int64_t>(kEpochDifferenceSeconds));
        *fileTime =
            seconds * kTicksPerSecond + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100;
        return Succeed();
    }

    // A mapping is a second descriptor of the same file: it keeps the file
    // mappable after the caller closes its own handle, as a Windows mapping does.
    bool CreateMapping(Handle file, Handle* mapping) override {
        struct stat st;
        if (::fstat(FileDescriptor(file), &st) != 0) return FailErrno();
        // mmap refuses a length of zero, so an empty file is turned away here already, before a
        // mapping handle exists.
        if (st.st_size == 0) return Fail(FileError::InvalidFile);
        // The duplicate shares the open file description and with it the lock: closing the
        // caller's handle does not release the lock until the mapping is closed too.
        int copy = ::fcntl(FileDescriptor(file), F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return FailErrno();
        *mapping = copy;
        return Succeed();
    }

    bool CloseMapping(Handle mapping) override { return Close(mapping); }

    bool MapView(Handle mapping, const std::uint8_t** view) override {
        // The size is read again, as the file may have changed since CreateMapping. The view
        // covers the length the file has now, not the one it had then.
        struct stat st;
        if (::fstat(FileDescriptor(mapping), &st) != 0) return FailErrno();
        if (st.st_size == 0) return Fail(FileError::InvalidFile);
        void* base = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED,
                            FileDescriptor(mapping), 0);
        if (base == MAP_FAILED) return FailErrno();
        *view = static_cast<const std::uint8_t*>(base);
        return Succeed();
    }

    // `length` must be the size the view was mapped with. munmap works in whole pages: with pages
    // of 4096 bytes a view of 10000 bytes takes three, and a length of 4000 would release only the
    // first.
    bool UnmapView(const std::uint8_t* view, std::uint32_t length) override {
        if (::munmap(const_cast<std::uint8_t*>(view), length) != 0) return FailErrno();
        return Succeed();
    }

    // Looks at the name, opens it, checks that both saw the same file, locks it and moves it while
    // the lock is held. Whatever is not a regular file goes to MoveOtherName, which takes no lock.
    bool Move(const char* fromName, const char* toName) override {
        PosixName from(fromName);
        PosixName to(toName);
        if (!from.Fits() || !to.Fits()) return FailErrno();
        for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
            struct stat st;
            if (::lstat(from.c_str(), &st) != 0) return FailErrno();
            if (!S_ISREG(st.st_mode)) return MoveOtherName(from.c_str(), to.c_str());
            // As on Windows, a file that an opener holds stays where it is; holding
            // the exclusive lock while it moves proves that none does.
            int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0) return FailErrno();
            struct stat opened;
            if (::fstat(fd, &opened) != 0) return CloseAndFail(fd, FileErrorFromErrno(errno));
            // Another file took the name between lstat and open. The kind was checked on the first
            // one, so the round starts again with a new look.
            if (!SameFile(opened, st)) {
                ::close(fd);
                continue;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                return CloseAndFail(fd, FileErrorFromErrno(errno));
            }
            // The descriptor is closed only after this call, as closing it gives up the lock that
            // keeps other openers out during the move.
            HeldMoveResult result = MoveHeldFile(fd, opened, from.c_str(), to.c_str());
            ::close(fd);
            if (result.outcome == HeldMoveOutcome::Moved) return Succeed();
            // An outcome that is neither Moved nor Failed falls through to the next attempt.
            if (result.outcome == HeldMoveOutcome::Failed) {
                return Fail(FileErrorFromErrno(result.error));
            }
        }
        return Fail(FileError::SharingViolation);
    }

    bool MakeDirectory(const char* name) override {
        PosixName path(name);
        // A name that does not fit stops before mkdir. The mode is cut by the umask: with 022 the
        // directory gets 0755.
        if (!path.Fits() || ::mkdir(path.c_str(), 0777) != 0) return FailErrno();
        return Succeed();
    }

    // Directories are refused with AccessDenied, other non-files go by name, and a regular file
    // must be writable by its owner and free of locks before it is removed.
    bool Remove(const char* name) override {
        PosixName posixName(name);
        if (!posixName.Fits()) return FailErrno();
        const char* path = posixName.c_str();
        for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
            struct stat st;
            if (::lstat(path, &st) != 0) return FailErrno();
            if (S_ISDIR(st.st_mode)) return Fail(FileError::AccessDenied);
            // A link, a device or a FIFO: nothing holds it, and only what was
            // found goes; a file saved at the name meanwhile stays.
            if (!S_ISREG(st.st_mode))
                return Result(FileErrorFromErrno(RemoveNameIfStill(path, st)));
            // unlink asks for permission on the directory and not on the file, so without this
            // test a read-only file would be deleted.
            if (!OwnerMayWrite(st)) return Fail(FileError::AccessDenied);
            HoldOutcome outcome = RemoveLocked(path, st);
            // Held means here that the file is gone. On Failed the error is already recorded, and
            // only NameMoved leads to another attempt.
            if (outcome != HoldOutcome::NameMoved) return outcome == HoldOutcome::Held;
        }
        return Fail(FileError::SharingViolation);
    }

    bool RemoveLink(const char* name) override {
        PosixName path(name);
        if (!path.Fits()) return FailErrno();
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return FailErrno();
        // Only a link may go through this call; a file or directory found at the name is left in
        // place.
        if (!S_ISLNK(st.st_mode)) return Fail(FileError::SharingViolation);
        return Result(FileErrorFromErrno(RemoveNameIfStill(path.c_str(), st)));
    }

    bool RemoveHeld(const char* target, Handle hold) override {
        return Result(RemovePosixHeld(target, hold));
    }

    bool CreateTemporary(const char* target, ReplaceTarget kind,
                         TemporaryFile* temporary) override {
        return Result(CreatePosixTemporary(target, kind, temporary));
    }

    bool Replace(TemporaryFile* temporary, const char* target, ReplaceTarget kind,
                 Handle hold) override {
        return Result(ReplaceWithPosixTemporary(temporary, target, kind, hold));
    }

    bool DiscardTemporary(TemporaryFile* temporary) override {
        return Result(DiscardPosixTemporary(temporary));
    }

    bool Inspect(const char* name, PathKind* kind) override {
        FileError error = InspectPosixPath(name, kind);
        return error == FileError::None ? Succeed() : Fail(error);
    }

    // The same rounds as Open, but the name is looked up in the open `directory`, and a link there
    // is refused rather than followed.
    bool OpenFileAt(Handle directory, const char* name, Access access, Share share,
                    Disposition disposition, Handle* out) override {
        // openat would follow a path such as `../x` out of the directory and ignore the directory
        // for an absolute one, so only a plain entry name gets through.
        if (!IsEntryName(name)) return Fail(FileError::NotFound);
        int at = FileDescriptor(directory);
        for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
            int fd = -1;
            HoldOutcome outcome = OpenAndLockAt(at, name, access, share, disposition, &fd);
            if (outcome == HoldOutcome::Failed) return false;
            if (outcome == HoldOutcome::Held) {
                *out = fd;
                return Succeed();
            }
            if (disposition == Disposition::CreateNew) return Fail(FileError::AlreadyExists);
        }
        return Fail(FileError::SharingViolation);
    }

    bool InspectAt(Handle directory, const char* name, PathKind* kind) override {
        if (!IsEntryName(name)) return Fail(FileError::NotFound);
        struct stat st;
        if (::fstatat(FileDescriptor(directory), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Unlike InspectPosixPath, ENOTDIR stays an error: with a single component it can only
            // mean that `directory` itself is no directory.
            if (errno != ENOENT) return FailErrno();
            *kind = PathKind::Missing;
        } else if (S_ISREG(st.st_mode)) {
            *kind = PathKind::File;
        } else if (S_ISLNK(st.st_mode)) {
            *kind = PathKind::Link;
        } else if (S_ISDIR(st.st_mode)) {
            *kind = PathKind::Directory;
        } else {
            *kind = PathKind::Other;
        }
        return Succeed();
    }

    bool MakeDirectoryAt(Handle directory, const char* name) override {
        if (!IsEntryName(name)) return Fail(FileError::NotFound);
        if (::mkdirat(FileDescriptor(directory), name, 0777) != 0) return FailErrno();
        return Succeed();
    }

    bool CreateTemporaryAt(Handle directory, TemporaryFile* temporary) override {
        return Result(CreatePosixTemporaryAt(FileDescriptor(directory), temporary));
    }

    bool ReplaceAt(TemporaryFile* temporary, Handle directory, const char* name, ReplaceTarget kind,
                   Handle hold) override {
        return Result(
            ReplaceWithPosixTemporaryAt(temporary, FileDescriptor(directory), name, kind, hold));
    }

    bool ListDirectory(const char* path, std::vector<DirectoryEntry>* entries) override {
        FileError error = ListPosixDirectory(path, entries);
        return error == FileError::None ? Succeed() : Fail(error);
    }

    bool ResolvePath(const char* path, std::string* resolved) override {
        FileError error = ResolvePosixPath(path, resolved);
        return error == FileError::None ? Succeed() : Fail(error);
    }

    bool OpenDirectory(const char* path, Handle* out, EntryStatus* status) override {
        int fd = -1;
        FileError error = OpenPosixDirectory(path, &fd, status);
        if (error != FileError::None) return Fail(error);
        *out = fd;
        return Succeed();
    }

    bool OpenAt(Handle directory, const char* name, bool followLink, Handle* out,
                EntryStatus* status) override {
        int fd = -1;
        FileError error =
            OpenPosixEntryAt(FileDescriptor(directory), name, followLink, &fd, status);
        if (error != FileError::None) return Fail(error);
        // Success without an open descriptor is possible, when a link was found and not followed;
        // *out then keeps its old value.
        if (status->opened) *out = fd;
        return Succeed();
    }

    bool ListDirectoryAt(Handle directory, std::vector<DirectoryEntry>* entries) override {
        FileError error = ListPosixDirectoryAt(FileDescriptor(directory), entries);
        return error == FileError::None ? Succeed() : Fail(error);
    }

    bool ResolveHandle(Handle handle, std::string* resolved) override {
        FileError error = ResolvePosixDescriptor(FileDescriptor(handle), resolved);
        return error == FileError::None ? Succeed() : Fail(error);
    }

    bool Flush(Handle file) override {
        int error = FlushDescriptor(FileDescriptor(file));
        return error == 0 ? Succeed() : Fail(FileErrorFromErrno(error));
    }

    // Flushes the directory that holds `name`, which makes a created, renamed or removed entry
    // last. The file's own bytes need Flush.
    bool FlushEntry(const char* name) override {
        PosixName path(name);
        if (!path.Fits()) return FailErrno();
        int error = FlushDirectoryOf(path.c_str());
        return error == 0 ? Succeed() : Fail(FileErrorFromErrno(error));
    }

    // Hands out a duplicate, so that closing the handle leaves the process's own standard input or
    // output open. No lock is taken on it, not even for a regular file.
    bool OpenStandardStream(StandardStream stream, Handle* out, EntryStatus* status) override {
        int fd = ::fcntl(stream == StandardStream::Input ? STDIN_FILENO : STDOUT_FILENO,
                         F_DUPFD_CLOEXEC, 0);
        // EBADF means that the stream is closed in this process, which is reported as InvalidFile.
        if (fd < 0) return errno == EBADF ? Fail(FileError::InvalidFile) : FailErrno();
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            // Saved first, because close may overwrite errno.
            int error = errno;
            ::close(fd);
            return Fail(FileErrorFromErrno(error));
        }
        *status = EntryStatus{};
        status->opened = true;
        status->identity = {static_cast<std::uint64_t>(st.st_dev),
                            static_cast<std::uint64_t>(st.st_ino)};
        status->kind = S_ISREG(st.st_mode)   ? EntryKind::File
                       : S_ISDIR(st.st_mode) ? EntryKind::Directory
                                             : EntryKind::Other;
        if (status->kind == EntryKind::File) status->size = static_cast<std::uint64_t>(st.st_size);
        *out = fd;
        return Succeed();
    }

    // Gives the result of the calling thread's latest operation, so it must be read on the same
    // thread and before the next call.
    FileError LastError() override { return t_lastError; }

  private:
    // Held: the locked file was the one at the name. NameMoved: the descriptor is closed and no
    // error is recorded, so the caller may try again. Failed: the descriptor, if there was one, is
    // closed and the error is recorded.
    enum class HoldOutcome { Held, NameMoved, Failed };

    // The order matters: the kind and write checks come from the open descriptor, then the lock is
    // taken, and only then is the name compared. A comparison made before the lock would miss a
    // replacement that happens between the two.
    static HoldOutcome OpenAndLock(const char* path, Access access, Share share,
                                   Disposition disposition, int* out) {
        // O_NONBLOCK keeps a FIFO or device from stalling the open; it is
        // refused below as a non-file anyway.
        int flags = O_CLOEXEC | O_NONBLOCK | (access == Access::ReadWrite ? O_RDWR : O_RDONLY);
        // OpenAlways creates the file or takes the one that is there. With O_EXCL, CreateNew fails
        // with EEXIST instead, so it cannot end up holding somebody else's file.
        if (disposition == Disposition::OpenAlways) flags |= O_CREAT;
        if (disposition == Disposition::CreateNew) flags |= O_CREAT | O_EXCL;
        int fd = ::open(path, flags, 0666);
        if (fd < 0) return FailedWith(FileErrorFromErrno(errno));

        struct stat st;
        if (::fstat(fd, &st) != 0) return CloseAndFailHold(fd, FileErrorFromErrno(errno));
        if (!S_ISREG(st.st_mode)) return CloseAndFailHold(fd, FileError::AccessDenied);
        // Root may write anything; the read-only attribute this emulates may
        // not be overridden. A file this open created is its own to write,
        // whatever mode the umask gave it.
        if (access == Access::ReadWrite && disposition != Disposition::CreateNew &&
            !OwnerMayWrite(st)) {
            return CloseAndFailHold(fd, FileError::AccessDenied);
        }
        int lock = (share == Share::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
        if (::flock(fd, lock) != 0) {
            return CloseAndFailHold(fd, FileErrorFromErrno(errno));
        }
        // Links are followed here because the open above followed them; comparing the link's own
        // inode with the file's would never match.
        if (!NameStillRefersTo(path, st, /*followLinks=*/true)) {
            ::close(fd);
            return HoldOutcome::NameMoved;
        }
        // O_NONBLOCK was wanted for the open only. The flags are read first so that clearing it
        // leaves the others as they are.
        if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            return CloseAndFailHold(fd, FileErrorFromErrno(errno));
        }
        *out = fd;
        return HoldOutcome::Held;
    }

    // OpenAndLock of the entry `name` of the open `directory`, a link at it
    // never followed (AccessDenied, as for any name that is no file).
    static HoldOutcome OpenAndLockAt(int directory, const char* name, Access access, Share share,
                                     Disposition disposition, int* out) {
        int flags = O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY |
                    (access == Access::ReadWrite ? O_RDWR : O_RDONLY);
        if (disposition == Disposition::OpenAlways) flags |= O_CREAT;
        if (disposition == Disposition::CreateNew) flags |= O_CREAT | O_EXCL;
        int fd = ::openat(directory, name, flags, 0666);
        if (fd < 0) {
            // O_NOFOLLOW reports a link at the name as ELOOP.
            if (errno == ELOOP) return FailedWith(FileError::AccessDenied);
            return FailedWith(FileErrorFromErrno(errno));
        }
        struct stat st;
        if (::fstat(fd, &st) != 0) return CloseAndFailHold(fd, FileErrorFromErrno(errno));
        if (!S_ISREG(st.st_mode)) return CloseAndFailHold(fd, FileError::AccessDenied);
        if (access == Access::ReadWrite && !OwnerMayWrite(st)) {
            return CloseAndFailHold(fd, FileError::AccessDenied);
        }
        int lock = (share == Share::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
        if (::flock(fd, lock) != 0) return CloseAndFailHold(fd, FileErrorFromErrno(errno));
        struct stat now;
        // Device and inode are compared together, since an inode number is unique only within one
        // file system. The look does not follow links, to match the open.
        if (::fstatat(directory, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
            now.st_ino != st.st_ino) {
            ::close(fd);
            return HoldOutcome::NameMoved;
        }
        if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            return CloseAndFailHold(fd, FileErrorFromErrno(errno));
        }
        *out = fd;
        return HoldOutcome::Held;
    }

    // Refuses the empty name, `.`, `..` and names with either separator, so that an entry call
    // stays inside its directory.
    static bool IsEntryName(const char* name) {
        return name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
               std::strpbrk(name, "/\\") == nullptr;
    }

    // Locks the regular file at `path` exclusively and unlinks it, provided
    // the name still refers to the locked file; another opener's file that
    // has taken the name meanwhile is never the one removed.
    static HoldOutcome RemoveLocked(const char* path, const struct stat& seen) {
        int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) return FailedWith(FileErrorFromErrno(errno));
        struct stat st;
        if (::fstat(fd, &st) != 0) return CloseAndFailHold(fd, FileErrorFromErrno(errno));
        // Remove checked the kind and the write bit on `seen`. If the open reached another file,
        // those checks say nothing about it, so the caller must look again.
        if (st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
            ::close(fd);
            return HoldOutcome::NameMoved;
        }
        // Holding the exclusive lock proves that no opener has the file open.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            return CloseAndFailHold(fd, FileErrorFromErrno(errno));
        }
        // The name can change between the open and the lock. The look is at the name itself, as
        // the open refused links.
        if (!NameStillRefersTo(path, st, /*followLinks=*/false)) {
            ::close(fd);
            return HoldOutcome::NameMoved;
        }
        // What goes is the file locked: one saved at the name meanwhile stays.
        int error = RemoveNameIfStill(path, st);
        ::close(fd);
        if (error != 0) return FailedWith(FileErrorFromErrno(error));
        // Remove returns straight away on Held, so the last error has to be cleared here.
        Succeed();
        return HoldOutcome::Held;
    }

    // Equal device and inode prove the same file because the callers still have `held` open: the
    // number of an open file is not given to a new one. A name that has vanished counts as moved.
    static bool NameStillRefersTo(const char* path, const struct stat& held, bool followLinks) {
        struct stat now;
        int result = followLinks ? ::stat(path, &now) : ::lstat(path, &now);
        return result == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino;
    }

    static HoldOutcome FailedWith(FileError error) {
        Fail(error);
        return HoldOutcome::Failed;
    }

    // The argument is computed from errno before the body runs, so the close cannot disturb it.
    static HoldOutcome CloseAndFailHold(int fd, FileError error) {
        ::close(fd);
        return FailedWith(error);
    }

    // A link, a directory or a device: nothing holds it, and it moves by name.
    static bool MoveOtherName(const char* from, const char* to) {
        int error = PlaceWithoutReplacing(from, to);
        if (error == 0) return Succeed();
        // Only these two errors lead to the plain rename. Between two file systems the rename
        // fails with EXDEV as well, and that is what the caller gets.
        if (error != EPERM && error != EXDEV) return Fail(FileErrorFromErrno(error));
        // Neither a rename that refuses a target nor a link (directories have
        // none): the target is tested first, as nothing better is left.
        struct stat target;
        if (::lstat(to, &target) == 0) return Fail(FileError::AlreadyExists);
        if (::rename(from, to) != 0) return FailErrno();
        return Succeed();
    }

    static bool CloseAndFail(int fd, FileError error) {
        ::close(fd);
        return Fail(error);
    }
};

}  // namespace

// Built on the first call, which C++ makes safe when several threads arrive at once. Callers share
// this instance and do not delete it.
FileServices& NativeFileServices() {
    static PosixFileServices services;
    return services;
}

}  // namespace platform
