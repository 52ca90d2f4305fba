// Temporaries on POSIX: unnamed (O_TMPFILE) where the file system has them,
// else a fresh name created exclusively and locked for the run's life.
#include "heightconv/system/posix/temporary_file_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "heightconv/system/posix/durable_flush_posix.h"
#include "heightconv/system/posix/errno_to_file_error.h"
#include "heightconv/system/posix/file_attributes_posix.h"

namespace heightconv::system {
namespace {

bool g_namedOnly = false;

// Tries at fresh names before giving up as if the directory were full of
// other runs' temporaries.
constexpr int kNameAttempts = 16;

FileError ErrnoError() { return FileErrorFromErrno(errno); }

// The directory part of a POSIX path, "." for a bare name.
void DirectoryOf(const char* path, char* out, std::size_t room) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        std::snprintf(out, room, ".");
    } else if (slash == path) {
        std::snprintf(out, room, "/");
    } else {
        std::snprintf(out, room, "%.*s", static_cast<int>(slash - path), path);
    }
}

// A fresh name of the temporary form in `directory`: ".~lt" and 12 hex digits.
bool FreshName(const char* directory, char* out, std::size_t room) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // No entropy yet: the exclusive creation still keeps every existing
        // file safe, a name taken only costs another try.
        static unsigned counter = 0;
        unsigned value = static_cast<unsigned>(::getpid()) * 2654435761u ^
                         static_cast<unsigned>(std::time(nullptr)) ^ ++counter * 40503u;
        std::memcpy(random, &value, 4);
        random[4] = static_cast<unsigned char>(counter);
        random[5] = static_cast<unsigned char>(counter >> 8);
    }
    int length = std::snprintf(out, room, "%s/.~lt%02x%02x%02x%02x%02x%02x", directory, random[0],
                               random[1], random[2], random[3], random[4], random[5]);
    return length > 0 && static_cast<std::size_t>(length) < room;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Our mark on every temporary, as an extended attribute: with the name's
// form and no live run's lock, it is what proves a leftover ours.
constexpr char kMarkName[] = "user.leveltools.temporary";
constexpr char kMarkValue[] = "1";

void Mark(int fd) { ::fsetxattr(fd, kMarkName, kMarkValue, sizeof kMarkValue - 1, 0); }
void Unmark(int fd) { ::fremovexattr(fd, kMarkName); }

bool HasTemporaryForm(const char* name) {
    if (std::strncmp(name, ".~lt", 4) != 0 || std::strlen(name) != 16) return false;
    for (const char* at = name + 4; *at; ++at) {
        if (!((*at >= '0' && *at <= '9') || (*at >= 'a' && *at <= 'f'))) return false;
    }
    return true;
}

// Removes from `directory` the temporaries that runs killed outright left:
// a name of the temporary form, a regular file carrying our mark, and no
// live run holding it (its lock is free). Anything else stays, whatever its
// name.
void ClearDeadTemporaries(const char* directory) {
    DIR* listing = ::opendir(directory);
    if (!listing) return;
    int at = ::dirfd(listing);
    while (const struct dirent* entry = ::readdir(listing)) {
        if (!HasTemporaryForm(entry->d_name)) continue;
        int fd = ::openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        char mark[sizeof kMarkValue];
        struct stat held;
        struct stat named;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::fgetxattr(fd, kMarkName, mark, sizeof mark) == sizeof kMarkValue - 1 &&
            std::memcmp(mark, kMarkValue, sizeof kMarkValue - 1) == 0 &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(held, named)) {
            ::unlinkat(at, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(listing);
}

// Blocks the signals the cleanup handles for the life of the object, so that
// a step of two calls is never cut between them by one of those signals.
class SignalsBlocked {
  public:
    SignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

  private:
    sigset_t previous_;
};

// The rename flags' calls where the kernel or the file system has them not:
// ENOSYS, or EINVAL and ENOTSUP from a file system without the flag.
bool NoSuchRename(int error) {
    return error == ENOSYS || error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

// Gives the unnamed file `fd` the new name `to`; never replaces.
int LinkUnnamed(int fd, const char* to) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    // No /proc: AT_EMPTY_PATH needs no path, but a capability.
    if (::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0) return 0;
    return errno;
}

// Gives a name to `temporary` in its target's directory, for a rename that
// replaces. The name is of the temporary form and exists only while signals
// are blocked, between this call and the rename.
int NameUnnamed(int fd, const char* target, char* name, std::size_t room) {
    char directory[PATH_MAX];
    DirectoryOf(target, directory, sizeof directory);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (!FreshName(directory, name, room)) return ENAMETOOLONG;
        int error = LinkUnnamed(fd, name);
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

// Places the named file `from` at `to` without replacing anything there.
int PlaceNamedWithoutReplacing(const char* from, const char* to) {
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP && errno != EXDEV) return errno;
    // No hard links here (FAT through FUSE): a rename that refuses to replace.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat st;
    if (::lstat(to, &st) == 0) return EEXIST;
    return ::rename(from, to) == 0 ? 0 : errno;
}

// Renames `from` to the fresh name `aside` in one step, never replacing
// anything there. Without a rename that refuses a target, the fresh name,
// which no other program knows, is tested first.
int RenameAside(const char* from, const char* aside) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, aside, RENAME_NOREPLACE) == 0) return 0;
    if (!NoSuchRename(errno)) return errno;
    struct stat st;
    if (::lstat(aside, &st) == 0) return EEXIST;
    return ::rename(from, aside) == 0 ? 0 : errno;
}

// Whether the run may act on another user's entries in a sticky directory.
bool MayOverrideOwners() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
    return (data[CAP_FOWNER / 32].effective >> (CAP_FOWNER % 32)) & 1u;
}

// What the directory of `target` lets the run do with its entry `target`:
// each an errno, 0 where it is let (or where it cannot be told, for the
// calls themselves to find out). `entry` is the entry's lstat, null for a
// missing name.
struct DirectoryRules {
    int create = 0;  // make a new name: refused by an immutable directory
                     // and one the run may not write
    int remove = 0;  // rename over or remove `target`: refused as well by an
                     // append-only directory, and by a sticky one for another
                     // user's entry when the directory is not the run's either
};

DirectoryRules RulesOf(const char* target, const struct stat* entry) {
    char directory[PATH_MAX];
    DirectoryOf(target, directory, sizeof directory);
    DirectoryRules rules;
    int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return rules;
    int flags = 0;
    struct stat st;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
        rules.create = rules.remove = EPERM;
    } else if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        rules.create = rules.remove = errno;
    } else if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL)) {
        rules.remove = EPERM;
    } else if (entry && ::fstat(fd, &st) == 0 && (st.st_mode & S_ISVTX) &&
               ::geteuid() != entry->st_uid && ::geteuid() != st.st_uid && !MayOverrideOwners()) {
        rules.remove = EPERM;
    }
    ::close(fd);
    return rules;
}

// A temporary away from a target whose directory takes no new name in its
// place: unnamed, in the temporary directory, or in memory where that has
// no unnamed files either.
FileError CreateTemporaryElsewhere(TemporaryFile* temporary) {
    const char* directory = ::secure_getenv("TMPDIR");
    if (!directory || !*directory) directory = "/tmp";
    int fd = ::open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) fd = ::memfd_create("leveltools", MFD_CLOEXEC);
    if (fd < 0) return ErrnoError();
    temporary->file = fd;
    temporary->name.clear();
    temporary->inPlace = true;
    return FileError::None;
}

// Whether the name `path` still leads to what `kind` says of it.
int CheckTarget(const char* path, ReplaceTarget kind, int hold) {
    struct stat now;
    if (::lstat(path, &now) != 0) {
        if (errno == ENOENT && kind == ReplaceTarget::Missing) return 0;
        return errno == ENOENT ? EWOULDBLOCK : errno;
    }
    switch (kind) {
        case ReplaceTarget::Missing:
            return EEXIST;
        case ReplaceTarget::Link:
            return S_ISLNK(now.st_mode) ? 0 : EWOULDBLOCK;
        case ReplaceTarget::HeldFile: {
            struct stat held;
            if (::fstat(hold, &held) != 0) return errno;
            // Another name put in its place since the hold began is no file
            // this replacement was asked to replace.
            if (!S_ISREG(now.st_mode) || !SameFile(now, held)) return EWOULDBLOCK;
            // A file that became read-only meanwhile stays.
            if ((now.st_mode & S_IWUSR) == 0) return EACCES;
            return 0;
        }
    }
    return EINVAL;
}

// Copies the whole content of `from` over `to` from offset 0, then cuts `to`
// to that length.
int CopyContent(int from, int to) {
    struct stat st;
    if (::fstat(from, &st) != 0) return errno;
    char buffer[64 * 1024];
    off_t at = 0;
    while (at < st.st_size) {
        ssize_t got = ::pread(from, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        for (ssize_t put = 0; put < got;) {
            ssize_t done =
                ::pwrite(to, buffer + put, static_cast<std::size_t>(got - put), at + put);
            if (done < 0 && errno == EINTR) continue;
            if (done < 0) return errno;
            if (done == 0) return ENOSPC;
            put += done;
        }
        at += got;
    }
    return ::ftruncate(to, at) == 0 ? 0 : errno;
}

// Keep for a target whose directory takes no new name in its place: the
// complete content is written into the held file, which stays what it is
// (owner, mode, attributes, links), or into a missing name's new file,
// created without replacing anything. A failure on the way leaves it in
// part, as an open for writing in place does.
int WriteInPlace(int fd, const char* to, ReplaceTarget kind, int hold) {
    SignalsBlocked blocked;
    if (kind == ReplaceTarget::Missing) {
        int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out < 0) return errno;
        int error = CopyContent(fd, out);
        if (error == 0) error = FlushDescriptor(out);
        struct stat made;
        if (error != 0 && ::fstat(out, &made) == 0) RemoveNameIfStill(to, made);
        ::close(out);
        return error;
    }
    if (int error = CheckTarget(to, kind, hold)) return error;
    // On the disk before the run reports success.
    int error = CopyContent(fd, hold);
    return error != 0 ? error : FlushDescriptor(hold);
}

// Renames `from` over `to` and makes sure that what it replaced is what
// `kind` says: the two names are exchanged in one step, and what came out
// is tested. When it is not the file checked (another program saved a file
// there by rename in the meantime), the names are exchanged back and that
// file is where it was. Gives ENOSYS where the file system exchanges no
// names.
int ExchangeIntoPlace(const char* from, const char* to, ReplaceTarget kind, int hold) {
    // The old file leaves under the fresh name, marked, so that a kill in
    // the instant before its removal leaves what the sweep clears.
    bool held = IsHeld(kind);
    if (held) Mark(hold);
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0) {
        int error = errno;
        if (held) Unmark(hold);
        if (NoSuchRename(error)) return ENOSYS;
        return error == ENOENT ? EWOULDBLOCK : error;
    }
    int error = CheckTarget(from, kind, hold);
    if (error == 0) {
        ::unlink(from);
    } else {
        ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
    }
    // Its other hard links, if any, keep no mark.
    if (held) Unmark(hold);
    return error;
}

int PlaceTemporary(TemporaryFile* temporary, const char* to, ReplaceTarget kind, int hold) {
    int fd = static_cast<int>(temporary->file);
    if (temporary->inPlace) return WriteInPlace(fd, to, kind, hold);
    if (int error = CheckTarget(to, kind, hold)) return error;
    if (kind == ReplaceTarget::HeldFile) CopyFileAttributes(hold, fd);
    // The content and the attributes reach the disk before the name does:
    // a power cut after the name's change must not find an empty file there.
    if (int error = FlushDescriptor(fd)) return error;
    bool unnamed = temporary->name.empty();
    if (kind == ReplaceTarget::Missing) {
        // No fresh name on the way: nothing to mark.
        if (unnamed) {
            Unmark(fd);
            return LinkUnnamed(fd, to);
        }
        int error = PlaceNamedWithoutReplacing(temporary->name.c_str(), to);
        if (error == 0) {
            Unmark(fd);
            temporary->name.clear();
        }
        return error;
    }
    SignalsBlocked blocked;
    char fresh[PATH_MAX];
    const char* from = temporary->name.c_str();
    if (unnamed) {
        if (int error = NameUnnamed(fd, to, fresh, sizeof fresh)) return error;
        from = fresh;
    }
    int error = ExchangeIntoPlace(from, to, kind, hold);
    if (error == ENOSYS) {
        // No exchange on this file system: the last test and the rename are
        // two steps (see replacement_file.h).
        error = CheckTarget(to, kind, hold);
        if (error == 0 && ::rename(from, to) != 0) error = errno;
    }
    if (error != 0) {
        struct stat ours;
        if (unnamed && ::fstat(fd, &ours) == 0) RemoveNameIfStill(fresh, ours);
        return error;
    }
    Unmark(fd);
    temporary->name.clear();
    return 0;
}

}  // namespace

int RemoveNameIfStill(const char* path, const struct stat& expected) {
    struct stat now;
    if (::lstat(path, &now) != 0) return errno;
    if (!SameFile(now, expected)) return EWOULDBLOCK;
    SignalsBlocked blocked;
    char directory[PATH_MAX];
    DirectoryOf(path, directory, sizeof directory);
    char aside[PATH_MAX];
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
        if (!FreshName(directory, aside, sizeof aside)) return ENAMETOOLONG;
        error = RenameAside(path, aside);
    }
    if (error != 0) return error;
    struct stat moved;
    if (::lstat(aside, &moved) == 0 && SameFile(moved, expected) && ::unlink(aside) == 0) return 0;
    // Another file took the name between the test and the rename: back it
    // goes. Should the name have been taken once more meanwhile, it stays
    // under the fresh name, which carries no mark of ours.
    PlaceNamedWithoutReplacing(aside, path);
    return EWOULDBLOCK;
}

void UseNamedTemporariesOnly(bool namedOnly) { g_namedOnly = namedOnly; }

FileError CreatePosixTemporary(const char* targetName, ReplaceTarget kind,
                               TemporaryFile* temporary) {
    // The converters take names as the system does: '/' alone separates.
    if (std::strlen(targetName) >= PATH_MAX) return FileErrorFromErrno(ENAMETOOLONG);
    char directory[PATH_MAX];
    DirectoryOf(targetName, directory, sizeof directory);
    ClearDeadTemporaries(directory);
    temporary->inPlace = false;
    struct stat entry;
    bool exists = ::lstat(targetName, &entry) == 0;
    DirectoryRules rules = RulesOf(targetName, exists ? &entry : nullptr);
    bool held = IsHeld(kind);
    if (rules.create != 0 || rules.remove != 0) {
        // A held file the directory will not let be replaced is written in
        // place; a link cannot be, and a missing name only where new names
        // can be made.
        if (held) return CreateTemporaryElsewhere(temporary);
        if (kind == ReplaceTarget::Link) {
            return FileErrorFromErrno(rules.remove ? rules.remove : rules.create);
        }
        if (rules.create != 0) return FileErrorFromErrno(rules.create);
    }
    // Created with the mode a new file gets; a replaced file's mode is copied
    // onto it at Replace.
    if (!g_namedOnly) {
        int fd = ::open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Locked and marked before it ever has a name (see PlaceTemporary).
            ::flock(fd, LOCK_EX | LOCK_NB);
            Mark(fd);
            temporary->file = fd;
            temporary->name.clear();
            return FileError::None;
        }
        // A refusal the rules above did not foresee (an ACL, a security
        // module) still leaves the held file to be written in place.
        if (held && (errno == EACCES || errno == EPERM)) return CreateTemporaryElsewhere(temporary);
        // Only a file system without unnamed files goes on to a named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return ErrnoError();
    }
    // A named temporary must go again, which a directory that keeps every
    // name (append-only) never lets happen: the missing target's content
    // then waits elsewhere and goes straight to its new name at Keep.
    if (rules.remove != 0) return CreateTemporaryElsewhere(temporary);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        char name[PATH_MAX];
        if (!FreshName(directory, name, sizeof name)) return FileError::NotFound;
        int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            if (held && (errno == EACCES || errno == EPERM)) {
                return CreateTemporaryElsewhere(temporary);
            }
            return ErrnoError();
        }
        // The lock shows every opener that a live run holds it.
        ::flock(fd, LOCK_EX | LOCK_NB);
        Mark(fd);
        temporary->file = fd;
        temporary->name = name;
        return FileError::None;
    }
    return FileError::AlreadyExists;
}

FileError DiscardPosixTemporary(TemporaryFile* temporary) {
    int fd = static_cast<int>(temporary->file);
    if (!temporary->name.empty()) {
        struct stat held;
        if (::fstat(fd, &held) == 0) RemoveNameIfStill(temporary->name.c_str(), held);
        temporary->name.clear();
    }
    temporary->inPlace = false;
    return ::close(fd) == 0 ? FileError::None : ErrnoError();
}

FileError ReplaceWithPosixTemporary(TemporaryFile* temporary, const char* targetName,
                                    ReplaceTarget kind, Handle hold) {
    int error = std::strlen(targetName) < PATH_MAX
                    ? PlaceTemporary(temporary, targetName, kind, static_cast<int>(hold))
                    : ENAMETOOLONG;
    // The hold ends after the new file is in place, so no other opener got
    // the old file meanwhile.
    if (IsHeld(kind)) ::close(static_cast<int>(hold));
    DiscardPosixTemporary(temporary);
    return FileErrorFromErrno(error);
}

}  // namespace heightconv::system
