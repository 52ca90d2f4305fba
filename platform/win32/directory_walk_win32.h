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

// The narrow path of the entry `name` (one component) of the open
// `directory`, formed from the directory's final path at the time of the
// call, for the handle-relative calls (FileServices::OpenFileAt and the
// others). Plain Win32 has no call relative to a directory handle; what
// keeps the path on the checked directory is that every directory of the
// chain is held without FILE_SHARE_DELETE, and Windows renames or removes
// neither a held directory nor one above an open handle. What remains: a
// directory above the first one held (above DIR, for extract) that another
// program renames and replaces in the instant between this call and the
// one that uses its path; Wine does not keep directories above an open
// handle from being renamed either.
FileError EntryPathAt(HANDLE directory, const char* name, std::string* path);

}  // namespace platform
