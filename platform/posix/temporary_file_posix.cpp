// Temporaries on POSIX: unnamed (O_TMPFILE) where the file system has them,
// else a fresh name created exclusively and locked for the run's life.
#include "platform/posix/temporary_file_posix.h"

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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "platform/posix/durable_flush_posix.h"
#include "platform/posix/errno_to_file_error.h"
#include "platform/posix/file_attributes_posix.h"
#include "platform/posix/posix_name.h"

namespace platform {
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

// A fresh name of the temporary form: ".~lt" and 12 hex digits, in
// `directory`, or alone for an empty `directory`.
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
    int length = std::snprintf(out, room, "%s%s.~lt%02x%02x%02x%02x%02x%02x", directory,
                               directory[0] != '\0' ? "/" : "", random[0], random[1], random[2],
                               random[3], random[4], random[5]);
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

void ClearDeadTemporariesIn(DIR* listing);

// Removes from `directory` the temporaries that runs killed outright left:
// a name of the temporary form, a regular file carrying our mark, and no
// live run holding it (its lock is free). Anything else stays, whatever its
// name.
void ClearDeadTemporaries(const char* directory) { ClearDeadTemporariesIn(::opendir(directory)); }

// Directories that CreatePosixTemporaryAt has swept in this run, by identity.
std::mutex g_sweptMutex;
std::set<std::pair<dev_t, ino_t>> g_swept;

// ClearDeadTemporaries of the open `directory`, once per directory and run,
// so that a run writing many files into one directory stays linear: a
// leftover appears only when a run is killed outright, which another run
// in this directory meanwhile would not be.
void ClearDeadTemporariesOnceAt(int directory) {
    struct stat st;
    if (::fstat(directory, &st) != 0) return;
    {
        std::lock_guard<std::mutex> lock(g_sweptMutex);
        try {
            if (!g_swept.insert({st.st_dev, st.st_ino}).second) return;
        } catch (const std::bad_alloc&) {
            // Without room to remember it, the directory is swept again.
        }
    }
    int own = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return;
    DIR* listing = ::fdopendir(own);
    if (!listing) {
        ::close(own);
        return;
    }
    ClearDeadTemporariesIn(listing);
}

void ClearDeadTemporariesIn(DIR* listing) {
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

int PlaceNamedWithoutReplacingAt(int directory, const char* from, const char* to) {
    if (::linkat(directory, from, directory, to, 0) == 0) {
        ::unlinkat(directory, from, 0);
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP && errno != EXDEV) return errno;
    if (::renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat st;
    if (::fstatat(directory, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(directory, from, directory, to) == 0 ? 0 : errno;
}

// Renames `from` to the fresh name `aside`, both relative to `at` (a
// directory's handle or AT_FDCWD), in one step, never replacing anything
// there. Without a rename that refuses a target, the fresh name, which no
// other program knows, is tested first.
int RenameAsideAt(int at, const char* from, const char* aside) {
    if (::renameat2(at, from, at, aside, RENAME_NOREPLACE) == 0) return 0;
    if (!NoSuchRename(errno)) return errno;
    struct stat st;
    if (::fstatat(at, aside, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(at, from, at, aside) == 0 ? 0 : errno;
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

// Whether the name `path` (relative to `at`, a directory's handle or
// AT_FDCWD) still leads to what `kind` says of it.
int CheckTargetAt(int at, const char* path, ReplaceTarget kind, int hold) {
    struct stat now;
    if (::fstatat(at, path, &now, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT && kind == ReplaceTarget::Missing) return 0;
        return errno == ENOENT ? EWOULDBLOCK : errno;
    }
    switch (kind) {
        case ReplaceTarget::Missing:
            return EEXIST;
        case ReplaceTarget::Link:
            return S_ISLNK(now.st_mode) ? 0 : EWOULDBLOCK;
        case ReplaceTarget::HeldFile:
        case ReplaceTarget::HeldFileAsNew:
        case ReplaceTarget::CreatedFile: {
            struct stat held;
            if (::fstat(hold, &held) != 0) return errno;
            // Another name put in its place since the hold began is no file
            // this replacement was asked to replace.
            if (!S_ISREG(now.st_mode) || !SameFile(now, held)) return EWOULDBLOCK;
            // A file that became read-only meanwhile stays. The file Begin
            // created is the run's whatever mode the umask gave it, and an
            // output made anew was writable when Begin held it.
            if (kind == ReplaceTarget::HeldFile && (now.st_mode & S_IWUSR) == 0) return EACCES;
            return 0;
        }
    }
    return EINVAL;
}

int CheckTarget(const char* path, ReplaceTarget kind, int hold) {
    return CheckTargetAt(AT_FDCWD, path, kind, hold);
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
int ExchangeIntoPlaceAt(int at, const char* from, const char* to, ReplaceTarget kind, int hold) {
    // The old file leaves under the fresh name, marked, so that a kill in
    // the instant before its removal leaves what the sweep clears.
    bool held = IsHeld(kind);
    if (held) Mark(hold);
    if (::renameat2(at, from, at, to, RENAME_EXCHANGE) != 0) {
        int error = errno;
        if (held) Unmark(hold);
        if (NoSuchRename(error)) return ENOSYS;
        return error == ENOENT ? EWOULDBLOCK : error;
    }
    int error = CheckTargetAt(at, from, kind, hold);
    if (error == 0) {
        ::unlinkat(at, from, 0);
    } else {
        ::renameat2(at, from, at, to, RENAME_EXCHANGE);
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
    int error = ExchangeIntoPlaceAt(AT_FDCWD, from, to, kind, hold);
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

// Removes `path` while the hold on its file lasts, only if the name still
// refers to that file; then ends the hold. The file is marked on the way, so
// that a kill in the instant it spends under a fresh name leaves what the
// sweep clears.
int RemoveHeldName(const char* path, int hold) {
    struct stat held;
    struct stat now;
    int error = 0;
    if (::fstat(hold, &held) != 0) {
        error = errno;
    } else if (::lstat(path, &now) != 0) {
        error = errno;
    } else if (!SameFile(now, held)) {
        error = EWOULDBLOCK;
    } else {
        Mark(hold);
        error = RemoveNameIfStill(path, held);
        if (error != 0) Unmark(hold);
    }
    ::close(hold);
    return error;
}

}  // namespace

int RemoveNameIfStillAt(int at, const char* path, const struct stat& expected) {
    struct stat now;
    if (::fstatat(at, path, &now, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!SameFile(now, expected)) return EWOULDBLOCK;
    SignalsBlocked blocked;
    // Beside it: in the directory of the path, or an entry of `at` itself.
    char directory[PATH_MAX] = "";
    if (at == AT_FDCWD) DirectoryOf(path, directory, sizeof directory);
    char aside[PATH_MAX];
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
        if (!FreshName(directory, aside, sizeof aside)) return ENAMETOOLONG;
        error = RenameAsideAt(at, path, aside);
    }
    if (error != 0) return error;
    struct stat moved;
    if (::fstatat(at, aside, &moved, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(moved, expected) &&
        ::unlinkat(at, aside, 0) == 0) {
        return 0;
    }
    // Another file took the name between the test and the rename: back it
    // goes. Should the name have been taken once more meanwhile, it stays
    // under the fresh name, which carries no mark of ours.
    PlaceNamedWithoutReplacingAt(at, aside, path);
    return EWOULDBLOCK;
}

int RemoveNameIfStill(const char* path, const struct stat& expected) {
    return RemoveNameIfStillAt(AT_FDCWD, path, expected);
}

void UseNamedTemporariesOnly(bool namedOnly) { g_namedOnly = namedOnly; }

FileError CreatePosixTemporary(const char* targetName, ReplaceTarget kind,
                               TemporaryFile* temporary) {
    PosixName target(targetName);
    if (!target.Fits()) return ErrnoError();
    char directory[PATH_MAX];
    DirectoryOf(target.c_str(), directory, sizeof directory);
    ClearDeadTemporaries(directory);
    temporary->inPlace = false;
    struct stat entry;
    bool exists = ::lstat(target.c_str(), &entry) == 0;
    DirectoryRules rules = RulesOf(target.c_str(), exists ? &entry : nullptr);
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
        // A temporary of CreatePosixTemporaryAt is an entry of its directory.
        int at = temporary->inDirectory ? static_cast<int>(temporary->directory) : AT_FDCWD;
        struct stat held;
        if (::fstat(fd, &held) == 0) RemoveNameIfStillAt(at, temporary->name.c_str(), held);
        temporary->name.clear();
    }
    temporary->inPlace = false;
    return ::close(fd) == 0 ? FileError::None : ErrnoError();
}

FileError ReplaceWithPosixTemporary(TemporaryFile* temporary, const char* targetName,
                                    ReplaceTarget kind, Handle hold) {
    PosixName target(targetName);
    int error = target.Fits()
                    ? PlaceTemporary(temporary, target.c_str(), kind, static_cast<int>(hold))
                    : ENAMETOOLONG;
    // The hold ends after the new file is in place, so no other opener got
    // the old file meanwhile; the file Begin created goes, while still held,
    // when the new one could not take its place.
    if (error != 0 && kind == ReplaceTarget::CreatedFile && target.Fits()) {
        RemoveHeldName(target.c_str(), static_cast<int>(hold));
    } else if (IsHeld(kind)) {
        ::close(static_cast<int>(hold));
    }
    DiscardPosixTemporary(temporary);
    return FileErrorFromErrno(error);
}

FileError RemovePosixHeld(const char* targetName, Handle hold) {
    PosixName target(targetName);
    if (!target.Fits()) {
        ::close(static_cast<int>(hold));
        return FileErrorFromErrno(ENAMETOOLONG);
    }
    return FileErrorFromErrno(RemoveHeldName(target.c_str(), static_cast<int>(hold)));
}

// The handle-relative forms: every name is an entry of a directory held
// open, looked up with *at calls and never followed when it is a link.
namespace {

bool IsEntryName(const char* name) {
    return name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           std::strpbrk(name, "/\\") == nullptr;
}

int LinkUnnamedAt(int fd, int directory, const char* to) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, directory, to, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    if (::linkat(fd, "", directory, to, AT_EMPTY_PATH) == 0) return 0;
    return errno;
}

int PlaceTemporaryAt(TemporaryFile* temporary, int directory, const char* to, ReplaceTarget kind,
                     int hold) {
    int fd = static_cast<int>(temporary->file);
    if (int error = CheckTargetAt(directory, to, kind, hold)) return error;
    if (kind == ReplaceTarget::HeldFile) CopyFileAttributes(hold, fd);
    // As in PlaceTemporary: the content on the disk before the name.
    if (int error = FlushDescriptor(fd)) return error;
    bool unnamed = temporary->name.empty();
    if (kind == ReplaceTarget::Missing) {
        if (unnamed) {
            Unmark(fd);
            return LinkUnnamedAt(fd, directory, to);
        }
        int error = PlaceNamedWithoutReplacingAt(directory, temporary->name.c_str(), to);
        if (error == 0) {
            Unmark(fd);
            temporary->name.clear();
        }
        return error;
    }
    SignalsBlocked blocked;
    char fresh[32];
    const char* from = temporary->name.c_str();
    if (unnamed) {
        int error = EEXIST;
        for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
            if (!FreshName("", fresh, sizeof fresh)) return ENAMETOOLONG;
            error = LinkUnnamedAt(fd, directory, fresh);
        }
        if (error != 0) return error;
        from = fresh;
    }
    int error = ExchangeIntoPlaceAt(directory, from, to, kind, hold);
    if (error == ENOSYS) {
        // No exchange on this file system: the last test and the rename are
        // two steps (see replacement_file.h).
        error = CheckTargetAt(directory, to, kind, hold);
        if (error == 0 && ::renameat(directory, from, directory, to) != 0) error = errno;
    }
    if (error != 0) {
        struct stat ours;
        if (unnamed && ::fstat(fd, &ours) == 0) RemoveNameIfStillAt(directory, fresh, ours);
        return error;
    }
    Unmark(fd);
    temporary->name.clear();
    return 0;
}

}  // namespace

void ForgetSweptDirectories() {
    std::lock_guard<std::mutex> lock(g_sweptMutex);
    g_swept.clear();
}

FileError CreatePosixTemporaryAt(int directory, TemporaryFile* temporary) {
    ClearDeadTemporariesOnceAt(directory);
    temporary->inPlace = false;
    temporary->inDirectory = true;
    temporary->directory = directory;
    if (!g_namedOnly) {
        int fd = ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);
            Mark(fd);
            temporary->file = fd;
            temporary->name.clear();
            return FileError::None;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return ErrnoError();
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        char name[32];
        if (!FreshName("", name, sizeof name)) return FileError::NotFound;
        int fd =
            ::openat(directory, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return ErrnoError();
        }
        ::flock(fd, LOCK_EX | LOCK_NB);
        Mark(fd);
        temporary->file = fd;
        temporary->name = name;
        return FileError::None;
    }
    return FileError::AlreadyExists;
}

FileError ReplaceWithPosixTemporaryAt(TemporaryFile* temporary, int directory, const char* name,
                                      ReplaceTarget kind, Handle hold) {
    int error = !temporary->inDirectory || !IsEntryName(name)
                    ? EINVAL
                    : PlaceTemporaryAt(temporary, directory, name, kind, static_cast<int>(hold));
    if (IsHeld(kind)) ::close(static_cast<int>(hold));
    DiscardPosixTemporary(temporary);
    return FileErrorFromErrno(error);
}

}  // namespace platform
