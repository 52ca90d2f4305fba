// Temporaries on POSIX: unnamed (O_TMPFILE) where the file system has them,
// else a fresh name created exclusively and locked for the run's life.
#include "heightconv/system/posix/temporary_file_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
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
            if ((now.st_mode & S_IWUSR) == 0) return EACCES;
            return 0;
        }
    }
    return EINVAL;
}

int PlaceTemporary(TemporaryFile* temporary, const char* to, ReplaceTarget kind, int hold) {
    int fd = static_cast<int>(temporary->file);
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
    if (::rename(from, to) != 0) {
        int error = errno;
        if (unnamed) ::unlink(fresh);
        return error;
    }
    Unmark(fd);
    temporary->name.clear();
    return 0;
}

}  // namespace

void UseNamedTemporariesOnly(bool namedOnly) { g_namedOnly = namedOnly; }

FileError CreatePosixTemporary(const char* targetName, TemporaryFile* temporary) {
    // The converters take names as the system does: '/' alone separates.
    if (std::strlen(targetName) >= PATH_MAX) return FileErrorFromErrno(ENAMETOOLONG);
    char directory[PATH_MAX];
    DirectoryOf(targetName, directory, sizeof directory);
    ClearDeadTemporaries(directory);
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
        // Only a file system without unnamed files goes on to a named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return ErrnoError();
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        char name[PATH_MAX];
        if (!FreshName(directory, name, sizeof name)) return FileError::NotFound;
        int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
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
        struct stat named;
        if (::fstat(fd, &held) == 0 && ::lstat(temporary->name.c_str(), &named) == 0 &&
            SameFile(held, named)) {
            ::unlink(temporary->name.c_str());
        }
        temporary->name.clear();
    }
    return ::close(fd) == 0 ? FileError::None : ErrnoError();
}

FileError ReplaceWithPosixTemporary(TemporaryFile* temporary, const char* targetName,
                                    ReplaceTarget kind, Handle hold) {
    int error = std::strlen(targetName) < PATH_MAX
                    ? PlaceTemporary(temporary, targetName, kind, static_cast<int>(hold))
                    : ENAMETOOLONG;
    // The hold ends after the new file is in place, so no other opener got
    // the old file meanwhile.
    if (kind == ReplaceTarget::HeldFile) ::close(static_cast<int>(hold));
    DiscardPosixTemporary(temporary);
    return FileErrorFromErrno(error);
}

}  // namespace heightconv::system
