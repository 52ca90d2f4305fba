// Moving a regular file to another file system, where neither link() nor
// rename() can: the Windows move copies across volumes, and callers of the
// file services rely on a move that works wherever the two names lie.
#pragma once

#include <sys/stat.h>

namespace platform {

// Copies the regular file `from`, whose lstat() is `source`, to the new name
// `to`, never replacing a file that is there, then removes `from`. Gives 0,
// or the errno of the failure; after a failure `from` is where it was and
// nothing of the copy is left at `to`.
int CopyAcrossFileSystems(const char* from, const char* to, const struct stat& source);

}  // namespace platform
