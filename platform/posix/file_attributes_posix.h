// Copying what makes a file the user's onto its replacement.
#pragma once

namespace platform {

// Gives the file open as `to` the owner, group, mode, extended attributes and
// (through them) the ACL of the file open as `from`, as far as the caller
// may and the file system can: owner and group where permitted, the
// set-user-id and set-group-id bits only with the owner and group they
// belong to, and nothing at all of what the file system refuses (a FAT
// file system through FUSE has no modes). Never fails: the content is what
// a replacement must not lose, and it is not touched here.
void CopyFileAttributes(int from, int to);

}  // namespace platform
