// Directory listing on Windows, behind Win32FileServices::ListDirectory.
#pragma once

#include <vector>

#include "platform/file_services.h"

namespace platform {

// FileError::None when the directory `name` was listed into *entries.
FileError ListWin32Directory(const char* name, std::vector<DirectoryEntry>* entries);

}  // namespace platform
