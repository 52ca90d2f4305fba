// Directory listing on POSIX, behind PosixFileServices::ListDirectory.
#pragma once

#include <vector>

#include "platform/file_services.h"

namespace platform {

// FileError::None when the directory `name` was listed into *entries.
FileError ListPosixDirectory(const char* name, std::vector<DirectoryEntry>* entries);

}  // namespace platform
