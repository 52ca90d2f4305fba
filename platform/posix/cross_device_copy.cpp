#include "platform/posix/cross_device_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/posix/durable_flush_posix.h"
#include "platform/posix/no_replace_move.h"

namespace platform {
namespace {

// On the stack: the file calls must not allocate.
constexpr std::size_t kCopyBlock = 16384;

int CopyBytes(int in, int out) {
    char block[kCopyBlock];
    for (;;) {
        ssize_t got = ::read(in, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out, block + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return errno;
            if (put == 0) return ENOSPC;
            done += put;
        }
    }
}

// The copy, complete on disk with the source's bytes, mode and times, or an
// errno.
int WriteCopy(int in, int out, const struct stat& source, struct stat* copy) {
    if (::lseek(in, 0, SEEK_SET) < 0) return errno;
    if (int error = CopyBytes(in, out); error != 0) return error;
    // Explicitly: the mode given at creation is cut by the umask.
    if (::fchmod(out, source.st_mode & 07777) != 0) return errno;
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(out, times) != 0) return errno;
    // The source goes next; the copy must not be lost with a crash.
    if (::fsync(out) != 0) return errno;
    if (::fstat(out, copy) != 0) return errno;
    return 0;
}

// Gives the unnamed file `fd` the name `to`; linkat() never replaces.
int LinkUnnamed(int fd, const char* to) {
    if (::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    // AT_EMPTY_PATH asks for a capability on older kernels; the descriptor's
    // /proc name does not.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

bool NoUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

// Where the file system has no unnamed files: a temporary name of our own
// beside the target, which becomes the target only when the copy is whole.
int CopyThroughTemporary(int in, const struct stat& source, const char* to, struct stat* copy) {
    char temporary[PATH_MAX];
    if (!NameBeside(to, ".leveltools-copy-XXXXXX", temporary, sizeof temporary)) {
        return ENAMETOOLONG;
    }
    int out = ::mkostemp(temporary, O_CLOEXEC);
    if (out < 0) return errno;
    struct stat made;
    int error = ::fstat(out, &made) == 0 ? WriteCopy(in, out, source, copy) : errno;
    if (::close(out) != 0 && error == 0) error = errno;
    if (error == 0) error = PlaceWithoutReplacing(temporary, to);
    if (error == 0) error = FlushDirectoryOf(to);
    if (error != 0 && NameRefersTo(temporary, made)) ::unlink(temporary);
    return error;
}

}  // namespace

int CopyAcrossFileSystems(int in, const struct stat& source, const char* to, struct stat* copy) {
#ifdef O_TMPFILE
    char directory[PATH_MAX];
    if (!NameBeside(to, ".", directory, sizeof directory)) return ENAMETOOLONG;
    int out = ::open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, source.st_mode & 07777);
    if (out >= 0) {
        int error = WriteCopy(in, out, source, copy);
        if (error == 0) error = LinkUnnamed(out, to);
        // The source goes next, on another file system with a disk of its
        // own: the new name must be on the disk first.
        if (error == 0) error = FlushDirectoryOf(to);
        // Unnamed until linked: a failure or a kill leaves nothing behind.
        // The copy is on disk by now, so closing it cannot lose it.
        ::close(out);
        return error;
    }
    if (!NoUnnamedFiles(errno)) return errno;
#endif
    return CopyThroughTemporary(in, source, to, copy);
}

}  // namespace platform
