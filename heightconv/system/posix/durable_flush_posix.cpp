/*
 * Flushes a descriptor, or opens the directory part of a path just long enough to flush it the
 * same way; errors come back as the return value, so callers need not read errno.
 */
#include "heightconv/system/posix/durable_flush_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace heightconv::system {

int FlushDescriptor(int fd) {
    if (::fsync(fd) == 0 || errno == EINVAL) return 0;
    return errno;
}

int FlushDirectoryOf(const char* path) {
    char directory[PATH_MAX];
    const char* slash = std::strrchr(path, '/');
    int length = !slash          ? std::snprintf(directory, sizeof directory, ".")
                 : slash == path ? std::snprintf(directory, sizeof directory, "/")
                                 : std::snprintf(directory, sizeof directory, "%.*s",
                                                 static_cast<int>(slash - path), path);
    // snprintf returns the length it wanted, so a value of the buffer's size or more means a cut
    // name, which could be another directory's.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof directory) return ENAMETOOLONG;
    int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = FlushDescriptor(fd);
    ::close(fd);
    return error;
}

}  // namespace heightconv::system
