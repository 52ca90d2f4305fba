#include "platform/posix/cross_device_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

// The copy, complete on disk with the source's times and mode, or an errno.
int WriteCopy(int in, int out, const struct stat& source) {
    if (int error = CopyBytes(in, out); error != 0) return error;
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(out, times) != 0) return errno;
    // The source goes next; the copy must not be lost with a crash.
    if (::fsync(out) != 0) return errno;
    return 0;
}

}  // namespace

int CopyAcrossFileSystems(const char* from, const char* to, const struct stat& source) {
    int in = ::open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return errno;
    // O_EXCL: a file that takes the name meanwhile is never replaced.
    int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, source.st_mode & 07777);
    if (out < 0) {
        int error = errno;
        ::close(in);
        return error;
    }
    int error = WriteCopy(in, out, source);
    if (::close(out) != 0 && error == 0) error = errno;
    ::close(in);
    if (error == 0 && ::unlink(from) != 0) error = errno;
    if (error != 0) ::unlink(to);
    return error;
}

}  // namespace platform
