// Directory listing and path resolution on Windows, behind Win32FileServices.
#pragma once

#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/win32/windows_api.h"

namespace platform {

// FileError::None when the directory `name` was listed into *entries.
FileError ListWin32Directory(const char* name, std::vector<DirectoryEntry>* entries);
// FileError::None when *resolved is the final path of `name`.
FileError ResolveWin32Path(const char* name, std::string* resolved);
// FileError::None when *path is the final path of the open `handle`, of any
// length ("\\\\?\\C:\\..." for a long one).
FileError FinalWin32Path(HANDLE handle, std::wstring* path);

}  // namespace platform
