// Opening entries relative to an open directory on POSIX, behind
// PosixFileServices: openat and fstatat on the directory's descriptor, so no
// name on the way is looked up twice.
#pragma once

#include <string>
#include <vector>

#include "platform/file_services.h"

namespace platform {

// Each gives FileError::None on success.
FileError OpenPosixDirectory(const char* name, int* out, EntryStatus* status);
FileError OpenPosixEntryAt(int directory, const char* name, bool followLink, int* out,
                           EntryStatus* status);
FileError ListPosixDirectoryAt(int directory, std::vector<DirectoryEntry>* entries);
FileError ResolvePosixDescriptor(int descriptor, std::string* resolved);

}  // namespace platform
