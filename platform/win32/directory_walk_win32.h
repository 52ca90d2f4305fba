// Opening entries relative to an open directory on Windows, behind
// Win32FileServices. Each directory of the walk is held open without
// FILE_SHARE_DELETE, so it can be neither renamed nor removed while the walk
// opens names inside it through its final path; a link is told by its
// reparse point and opened only when it is to be followed.
#pragma once

#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/win32/windows_api.h"

namespace platform {

// Each gives FileError::None on success.
FileError OpenWin32Directory(const char* name, HANDLE* out, EntryStatus* status);
FileError OpenWin32EntryAt(HANDLE directory, const char* name, bool followLink, HANDLE* out,
                           EntryStatus* status);
FileError ListWin32DirectoryAt(HANDLE directory, std::vector<DirectoryEntry>* entries);
FileError ResolveWin32Handle(HANDLE handle, std::string* resolved);
// A duplicate of the standard handle `which` (STD_INPUT_HANDLE, ...) and
// what it is.
FileError OpenWin32StandardStream(DWORD which, HANDLE* out, EntryStatus* status);

}  // namespace platform
