/*
 * Opens directories and their entries as descriptors, so that a caller can go down a tree without
 * resolving whole paths again. Both open functions pass the new descriptor to Describe, which
 * fills the status from fstat and locks a regular file. If that fails the descriptor is closed, so
 * *out is set only when a descriptor stays open. Listing is handed to the directory listing code.
 */
#include "platform/posix/directory_walk_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/posix/directory_listing_posix.h"
#include "platform/posix/errno_to_file_error.h"
#include "platform/posix/posix_name.h"

namespace platform {
namespace {

// `error` is worked out from errno before the call, so the close cannot change what is reported.
FileError Closed(int fd, FileError error) {
    ::close(fd);
    return error;
}

// One component: a name with a separator, or "." and "..", would lead
// somewhere other than an entry of the directory.
bool IsComponent(const char* name) {
    // A backslash is refused as well, although POSIX allows it in a name: `a\b` is no component
    // here.
    return name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           std::strpbrk(name, "/\\") == nullptr;
}

// Fills the status of the open `fd` and, for a regular file, takes the
// shared-read lock that Open(Read, Share::Read) takes.
FileError Describe(int fd, EntryStatus* status) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return FileErrorFromErrno(errno);
    status->opened = true;
    status->identity = {static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
    // Directories and other non-files return before the lock; O_NONBLOCK is cleared for regular
    // files only.
    if (S_ISDIR(st.st_mode)) {
        status->kind = EntryKind::Directory;
        return FileError::None;
    }
    if (!S_ISREG(st.st_mode)) {
        status->kind = EntryKind::Other;
        return FileError::None;
    }
    status->kind = EntryKind::File;
    status->size = static_cast<std::uint64_t>(st.st_size);
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return FileErrorFromErrno(errno);
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        return FileErrorFromErrno(errno);
    }
    return FileError::None;
}

}  // namespace

FileError OpenPosixDirectory(const char* name, int* out, EntryStatus* status) {
    PosixName path(name);
    if (!path.Fits()) return FileErrorFromErrno(errno);
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FileErrorFromErrno(errno);
    *status = EntryStatus{};
    FileError error = Describe(fd, status);
    if (error != FileError::None) return Closed(fd, error);
    *out = fd;
    return FileError::None;
}

FileError OpenPosixEntryAt(int directory, const char* name, bool followLink, int* out,
                           EntryStatus* status) {
    *status = EntryStatus{};
    if (!IsComponent(name)) return FileError::NotFound;
    struct stat own;
    status->link =
        ::fstatat(directory, name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
    // O_NONBLOCK keeps a FIFO or a device from stalling the open.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW);
    int fd = ::openat(directory, name, flags);
    if (fd < 0) {
        int error = errno;
        // O_NOFOLLOW makes a link fail with ELOOP. That counts as success with `opened` false and
        // *out untouched, so a caller must test `opened` before using the descriptor.
        if (error == ELOOP && !followLink &&
            ::fstatat(directory, name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode)) {
            status->link = true;
            return FileError::None;
        }
        return FileErrorFromErrno(error);
    }
    // An open with O_NOFOLLOW that succeeded did not open a link, whatever the earlier look at the
    // name saw, so `link` stays set only when links are followed.
    bool link = status->link && followLink;
    FileError error = Describe(fd, status);
    status->link = link;
    if (error != FileError::None) return Closed(fd, error);
    *out = fd;
    return FileError::None;
}

FileError ListPosixDirectoryAt(int directory, std::vector<DirectoryEntry>* entries) {
    return ListPosixDirectoryDescriptor(directory, entries);
}

FileError ResolvePosixDescriptor(int descriptor, std::string* resolved) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[PATH_MAX];
    ssize_t length = ::readlink(link, target, sizeof target);
    if (length < 0) return FileErrorFromErrno(errno);
    // readlink cuts a long target silently and adds no terminator. A result that fills the buffer
    // may be cut, so it is refused, and the length is passed on explicitly.
    if (static_cast<std::size_t>(length) >= sizeof target) return FileError::NotFound;
    resolved->assign(target, static_cast<std::size_t>(length));
    return FileError::None;
}

}  // namespace platform
