// readdir for the names, and stat for each entry's kind: it follows links,
// as the attributes of what a Windows link leads to do.
#include "platform/posix/directory_listing_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/errno_to_file_error.h"
#include "platform/posix/posix_name.h"

namespace platform {
namespace {

// Looks at the name twice: the first fstatat sees the name itself and only settles `link`, the
// second follows links and gives the kind and size of what they lead to.
DirectoryEntry DescribeEntry(int directory, const char* name) {
    DirectoryEntry entry;
    entry.name = name;
    struct stat st;
    entry.link = ::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    // A link that leads nowhere fails here with ENOENT. The entry is still returned, with `link`
    // set and the reason in `error`, so one bad entry does not end the listing.
    if (::fstatat(directory, name, &st, 0) != 0) {
        entry.error = FileErrorFromErrno(errno);
        return entry;
    }
    if (S_ISREG(st.st_mode)) {
        entry.kind = EntryKind::File;
        entry.size = static_cast<std::uint64_t>(st.st_size);
    } else {
        entry.kind = S_ISDIR(st.st_mode) ? EntryKind::Directory : EntryKind::Other;
    }
    return entry;
}

bool IsDotOrDotDot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

// *entries is cleared only once the directory is open, so a failed open leaves the caller's list
// as it was. A read error part of the way returns the error with the entries found so far still in
// the list.
FileError ListPosixDirectory(const char* name, std::vector<DirectoryEntry>* entries) {
    PosixName path(name);
    if (!path.Fits()) return FileErrorFromErrno(errno);
    DIR* directory = ::opendir(path.c_str());
    if (!directory) return FileErrorFromErrno(errno);
    entries->clear();
    FileError error = FileError::None;
    for (;;) {
        // readdir gives null both at the end and on an error, and only errno tells them apart. It
        // is reset on each round because a failed stat in DescribeEntry may have left it set.
        errno = 0;
        const dirent* found = ::readdir(directory);
        if (!found) {
            if (errno != 0) error = FileErrorFromErrno(errno);
            break;
        }
        if (!IsDotOrDotDot(found->d_name)) {
            entries->push_back(DescribeEntry(::dirfd(directory), found->d_name));
        }
    }
    ::closedir(directory);
    return error;
}

FileError ResolvePosixPath(const char* name, std::string* resolved) {
    PosixName path(name);
    if (!path.Fits()) return FileErrorFromErrno(errno);
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return FileErrorFromErrno(errno);
    *resolved = real;
    // realpath, given a null buffer, allocated the result with malloc, so it is freed here after
    // the copy.
    std::free(real);
    return FileError::None;
}

FileError ListPosixDirectoryDescriptor(int directory, std::vector<DirectoryEntry>* entries) {
    // The listing reads through a descriptor of its own, from the start.
    int copy = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return FileErrorFromErrno(errno);
    // On success the stream owns `copy`, and closedir closes it; the caller's `directory` is
    // untouched. Only a failed fdopendir leaves `copy` to be closed by hand, with errno saved
    // first.
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        int error = errno;
        ::close(copy);
        return FileErrorFromErrno(error);
    }
    entries->clear();
    FileError error = FileError::None;
    for (;;) {
        errno = 0;
        const dirent* found = ::readdir(listing);
        if (!found) {
            if (errno != 0) error = FileErrorFromErrno(errno);
            break;
        }
        if (!IsDotOrDotDot(found->d_name)) {
            entries->push_back(DescribeEntry(::dirfd(listing), found->d_name));
        }
    }
    ::closedir(listing);
    return error;
}

FileError InspectPosixPath(const char* name, PathKind* kind) {
    PosixName path(name);
    if (!path.Fits()) return FileErrorFromErrno(errno);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        // Other failures, such as EACCES, do not show that the name is free, so they are returned
        // as errors and *kind stays unset.
        if (errno != ENOENT && errno != ENOTDIR) return FileErrorFromErrno(errno);
        *kind = PathKind::Missing;
    } else if (S_ISREG(st.st_mode)) {
        *kind = PathKind::File;
    } else if (S_ISLNK(st.st_mode)) {
        *kind = PathKind::Link;
    } else if (S_ISDIR(st.st_mode)) {
        *kind = PathKind::Directory;
    } else {
        *kind = PathKind::Other;
    }
    return FileError::None;
}

}  // namespace platform
