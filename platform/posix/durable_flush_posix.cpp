/*
 * Forces a file, or the directory that holds a name, onto the disk and gives 0 or an errno.
 * EINVAL, from a descriptor that cannot be synced, counts as success.
 */
#include "platform/posix/durable_flush_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/posix/no_replace_move.h"

namespace platform {

int FlushDescriptor(int fd) {
    if (::fsync(fd) == 0 || errno == EINVAL) return 0;
    return errno;
}

int FlushDirectoryOf(const char* path) {
    char directory[PATH_MAX];
    if (!NameBeside(path, ".", directory, sizeof directory)) return ENAMETOOLONG;
    int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = FlushDescriptor(fd);
    ::close(fd);
    return error;
}

}  // namespace platform
