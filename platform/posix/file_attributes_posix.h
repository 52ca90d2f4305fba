// Copying what makes a file the user's onto its replacement.
#pragma once

namespace platform {

// Gives the file open as `to` the owner, group, mode, extended attributes
// (those CopiesExtendedAttribute lets through) and with them the ACL of the
// file open as `from`, as far as the caller
// may and the file system can: owner and group where permitted, the
// set-user-id and set-group-id bits only with the owner and group they
// belong to, and nothing at all of what the file system refuses (a FAT
// file system through FUSE has no modes). Never fails: the content is what
// a replacement must not lose, and it is not touched here.
void CopyFileAttributes(int from, int to);

// Whether the extended attribute `name` goes with a replaced file: by the
// rules of Debian's /etc/xattr.conf, which `cp --preserve=xattr` follows
// (embedded: the file itself is not read), except that the ACLs its
// "permissions" entries name go too, with the mode; never the file
// capabilities (security.capability) nor the mark of our temporaries.
bool CopiesExtendedAttribute(const char* name);

}  // namespace platform
