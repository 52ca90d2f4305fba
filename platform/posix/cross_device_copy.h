// Moving a regular file to another file system, where neither link() nor
// rename() can: the Windows move copies across volumes, and callers of the
// file services rely on a move that works wherever the two names lie.
#pragma once

#include <sys/stat.h>

namespace platform {

// Copies the regular file open as `in`, whose fstat() is `source`, to the new
// name `to` with the source's bytes, mode and times. The mode and times only
// where the file system takes them: a refused fchmod or futimens (FAT through
// FUSE has no modes) is passed over, as a replacement passes over what the
// file system refuses, and only the bytes can make the copy fail. The copy
// is written unnamed (or under a temporary name of its own) and takes the
// name `to` only when it is complete on disk, never replacing a file that is
// there.
// Gives 0 and the copy's identity in `copy`, or the errno of the failure;
// after a failure nothing of the copy is left at `to` or beside it.
int CopyAcrossFileSystems(int in, const struct stat& source, const char* to, struct stat* copy);

}  // namespace platform
