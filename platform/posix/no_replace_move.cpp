#include "platform/posix/no_replace_move.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/cross_device_copy.h"

namespace platform {
namespace {

// The rename that refuses an existing target; ENOSYS or EINVAL where the
// kernel or the file system has none.
int RenameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    return errno;
#else
    (void)from;
    (void)to;
    return ENOSYS;
#endif
}

bool NoSuchRename(int error) {
    return error == ENOSYS || error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

// Removes the name `from` if it still refers to the held file. Renaming it
// aside first makes the test and the removal one step: a newer file that
// took the name before the rename is what now lies aside, and goes back.
int RemoveIfStill(const char* from, const struct stat& held) {
    char aside[PATH_MAX];
    if (!NameBeside(from, ".leveltools-gone-XXXXXX", aside, sizeof aside)) return ENAMETOOLONG;
    int placeholder = ::mkostemp(aside, O_CLOEXEC);
    if (placeholder < 0) return errno;
    ::close(placeholder);
    // Replaces only the empty placeholder just made under a name of our own.
    if (::rename(from, aside) != 0) {
        int error = errno;
        ::unlink(aside);
        // The name is gone already: another program moved or removed it.
        return error == ENOENT ? 0 : error;
    }
    if (NameRefersTo(aside, held)) {
        ::unlink(aside);
        return 0;
    }
    // Where the name has been taken once more, the newer file stays aside;
    // it is kept either way.
    PlaceWithoutReplacing(aside, from);
    return 0;
}

HeldMoveResult Failed(int error) { return {HeldMoveOutcome::Failed, error}; }

HeldMoveResult CopyAcross(int fd, const struct stat& held, const char* from, const char* to) {
    struct stat target;
    // Saves copying a file that could never take the name.
    if (::lstat(to, &target) == 0) return Failed(EEXIST);
    struct stat copy;
    if (int error = CopyAcrossFileSystems(fd, held, to, &copy); error != 0) return Failed(error);
    if (int error = RemoveIfStill(from, held); error != 0) {
        if (NameRefersTo(to, copy)) ::unlink(to);
        return Failed(error);
    }
    return {HeldMoveOutcome::Moved};
}

// Where no rename refuses an existing target, link() does; the old name is
// then removed only while it is still the held file.
HeldMoveResult LinkAndRemove(int fd, const struct stat& held, const char* from, const char* to) {
    if (::link(from, to) != 0) {
        int error = errno;
        return error == EXDEV ? CopyAcross(fd, held, from, to) : Failed(error);
    }
    struct stat linked;
    if (::lstat(to, &linked) != 0) return Failed(errno);
    if (!SameFile(linked, held)) {
        // `from` took another file before the link: our link to it goes,
        // the file stays at its other name.
        if (linked.st_nlink > 1) ::unlink(to);
        return {HeldMoveOutcome::NameMoved};
    }
    if (int error = RemoveIfStill(from, held); error != 0) {
        ::unlink(to);
        return Failed(error);
    }
    return {HeldMoveOutcome::Moved};
}

}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool NameRefersTo(const char* name, const struct stat& held) {
    struct stat now;
    return ::lstat(name, &now) == 0 && SameFile(now, held);
}

bool NameBeside(const char* name, const char* leaf, char* out, std::size_t room) {
    const char* slash = std::strrchr(name, '/');
    int length =
        slash ? std::snprintf(out, room, "%.*s/%s", static_cast<int>(slash - name), name, leaf)
              : std::snprintf(out, room, "./%s", leaf);
    return length >= 0 && static_cast<std::size_t>(length) < room;
}

int PlaceWithoutReplacing(const char* from, const char* to) {
    int error = RenameNoReplace(from, to);
    if (!NoSuchRename(error)) return error;
    if (::link(from, to) != 0) return errno;
    ::unlink(from);
    return 0;
}

HeldMoveResult MoveHeldFile(int fd, const struct stat& held, const char* from, const char* to) {
    if (!NameRefersTo(from, held)) return {HeldMoveOutcome::NameMoved};
    int error = RenameNoReplace(from, to);
    if (error == 0) {
        if (NameRefersTo(to, held)) return {HeldMoveOutcome::Moved};
        // `from` took another file between the test and the rename: it goes
        // back, and the move starts again with whatever the name is now.
        PlaceWithoutReplacing(to, from);
        return {HeldMoveOutcome::NameMoved};
    }
    if (error == EXDEV) return CopyAcross(fd, held, from, to);
    if (NoSuchRename(error)) return LinkAndRemove(fd, held, from, to);
    return Failed(error);
}

}  // namespace platform
