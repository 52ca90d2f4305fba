// Putting what a call changed on the disk, so that a power cut cannot take
// it: a file's content and attributes (fsync of the file), a directory
// entry's creation, removal or rename (fsync of the directory that holds it).
#pragma once

namespace heightconv::system {

// fsync of `fd`; 0 or an errno. A file system that has no flush for it
// (EINVAL: some FUSE and special file systems) counts as flushed, as it
// offers nothing more.
int FlushDescriptor(int fd);

// fsync of the directory that holds `path` (its text up to the last '/';
// "." when it has none); 0 or an errno, EINVAL as above.
int FlushDirectoryOf(const char* path);

}  // namespace heightconv::system
