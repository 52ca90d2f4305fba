/*
 * Flushes directories with fsync, so that a new entry is on the disk and not only its contents; on
 * Windows both functions just report success.
 */
#include "datafile/tool/durable_directory.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#endif

namespace datafile::tool {

bool FlushOpenDirectory(platform::Handle directory) {
#ifndef _WIN32
    while (::fsync(static_cast<int>(directory)) != 0) {
        // An interrupted flush is tried again. EINVAL and EROFS count as success, since such a
        // directory cannot be synced at all.
        if (errno != EINTR) return errno == EINVAL || errno == EROFS;
    }
#else
    (void)directory;
#endif
    return true;
}

bool FlushEntryOf(const char* path) {
#ifndef _WIN32
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    std::size_t slash = parent.find_last_of('/');
    // "a/b/" gives "a", "b" gives "." and "/b" gives "/".
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = FlushOpenDirectory(fd);
    ::close(fd);
    return ok;
#else
    (void)path;
    return true;
#endif
}

}  // namespace datafile::tool
