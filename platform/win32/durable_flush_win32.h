// Putting what a call changed on the disk on Windows: FlushFileBuffers on a
// file's handle, and on a folder's handle for the names in it.
#pragma once

#include "platform/file_services.h"
#include "platform/win32/windows_api.h"

namespace platform {

// FlushFileBuffers of an open file or folder. A folder is flushed through a
// second handle with write access (the only kind the system flushes); where
// the system refuses that (a file system without folder flushes), the call
// succeeds, as there is nothing more to ask of it.
FileError FlushWin32Handle(HANDLE file);

// FlushWin32Handle of the folder that holds `path` (the current one for a
// bare name).
FileError FlushWin32FolderOf(const char* path);

}  // namespace platform
