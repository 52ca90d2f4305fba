// Putting what a call changed on the disk on Windows: FlushFileBuffers on a
// folder's handle for the names in it.
#pragma once

#include "heightconv/system/file_services.h"

namespace heightconv::system {

// FlushFileBuffers of the folder that holds `path` (the current one for a
// bare name), through a handle with write access (the only kind the system
// flushes); where the system refuses that (a file system without folder
// flushes), the call succeeds, as there is nothing more to ask of it.
FileError FlushWin32FolderOf(const char* path);

}  // namespace heightconv::system
