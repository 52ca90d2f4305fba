// Directory listing, path resolution and what a name is on POSIX, behind
// PosixFileServices.
#pragma once

#include <string>
#include <vector>

#include "platform/file_services.h"

namespace platform {

// FileError::None when the directory `name` was listed into *entries.
FileError ListPosixDirectory(const char* name, std::vector<DirectoryEntry>* entries);
// The same for a directory open as the descriptor `directory`, which stays open.
FileError ListPosixDirectoryDescriptor(int directory, std::vector<DirectoryEntry>* entries);
// FileError::None when *resolved is the real path of `name`.
FileError ResolvePosixPath(const char* name, std::string* resolved);
// FileError::None when *kind is what `name` itself is, links not followed (a
// missing name, or one below a file, is PathKind::Missing).
FileError InspectPosixPath(const char* name, PathKind* kind);

}  // namespace platform
